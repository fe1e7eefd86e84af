// The checks a test case makes. Each raises runner::Failure at the caller's location.
#pragma once

#include <concepts>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "runner/failure.h"

namespace runner {

// The formatted form: the check's own message.
[[noreturn]] void fail(std::string message,
                       std::source_location where = std::source_location::current());

// The text of the equality form for two values already written in decimal.
std::string equality_message(std::string_view left, std::string_view right,
                             std::string_view message);

// The equality form: "assertion `left == right` failed: MESSAGE\n  left: A\n right: B".
template <std::integral T>
void assert_eq(T actual, T expected, std::string_view message = {},
               std::source_location where = std::source_location::current()) {
    if (actual != expected) {
        throw Failure{equality_message(std::to_string(actual), std::to_string(expected), message),
                      where};
    }
}

// The run form: "MESSAGE: <description of the error>".
[[noreturn]] void fail_run(std::string_view message, const std::exception& error,
                           std::source_location where = std::source_location::current());

// The generic form of an unexpected error result: "unexpected error result: <description>".
[[noreturn]] void fail_unexpected(const std::exception& error,
                                  std::source_location where = std::source_location::current());

// The description of an error as the failure forms show it: "<message> (os error N)" for OS
// errors, the exception's text otherwise.
std::string describe_error(const std::exception& error);

// Calls `operation`; an exception it throws becomes the generic form at the caller's location.
template <typename Operation>
decltype(auto) expect_ok(Operation&& operation,
                         std::source_location where = std::source_location::current()) {
    try {
        return std::forward<Operation>(operation)();
    } catch (const Failure&) {
        throw;
    } catch (const std::exception& error) {
        fail_unexpected(error, where);
    }
}

}  // namespace runner

// The condition form: "assertion failed: " + the condition's source text.
#define NV_ASSERT(condition)                                                                  \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            ::runner::fail("assertion failed: " #condition, std::source_location::current()); \
        }                                                                                     \
    } while (false)
