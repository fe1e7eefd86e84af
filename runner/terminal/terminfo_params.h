// Expansion of parameterised capability strings ("\E[3%p1%dm" with 1 gives "\E[31m").
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace runner::format {

// A capability string that cannot be expanded: unknown operator, stack underflow, a number
// where a string is needed, an unterminated construct, a field wider than 1024.
class ParamError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using Param = std::variant<int, std::string>;

// `capability` with its % operators applied to `params` (%p1 is params[0]; missing ones are 0).
// Variables start empty on every call. Throws ParamError.
std::string expand_params(std::string_view capability, std::span<const Param> params);

}  // namespace runner::format
