// libFuzzer target: any capability string with any parameters. Expansion ends with a result or
// a ParamError, the same one each time (variables start empty on every call), and its output is
// bounded by the string: each operator emits at most one parameter, one number or one padded
// field.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "runner/terminal/terminfo_params.h"

namespace {

// The widest field a format operator may ask for; wider ones are refused.
constexpr std::size_t k_widest_field = 1024;

// A piece that starts with '#' is a number from up to four bytes after it, any other piece a
// string.
runner::format::Param parameter(const std::string& piece) {
    if (piece.empty() || piece.front() != '#') {
        return piece;
    }
    std::uint32_t bits = 0;
    std::memcpy(&bits, piece.data() + 1, std::min<std::size_t>(piece.size() - 1, sizeof bits));
    return static_cast<int>(bits);
}

std::optional<std::string> expand(const std::string& capability,
                                  const std::vector<runner::format::Param>& params) {
    try {
        return runner::format::expand_params(capability, params);
    } catch (const runner::format::ParamError&) {
        return std::nullopt;
    }
}

}  // namespace

// The input, cut at NUL bytes: the capability string, then one piece per parameter.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> pieces =
        fuzz::split(std::string_view(reinterpret_cast<const char*>(data), size), '\0');
    std::vector<runner::format::Param> params;
    std::size_t longest = 0;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        params.push_back(parameter(pieces[i]));
        longest = std::max(longest, pieces[i].size());
    }
    const std::optional<std::string> first = expand(pieces[0], params);
    fuzz::require(expand(pieces[0], params) == first, "expanding again gives the same result");
    if (first) {
        const std::size_t bound = pieces[0].size() * (longest + k_widest_field + 16);
        fuzz::require(first->size() <= bound, "the output is bounded by the capability string");
    }
    return 0;
}
