// One way to turn an OS error code into an exception: "No such file or directory (os error 2)".
#pragma once

#include <string>
#include <system_error>

namespace platform {

// The category whose message() reads "<system message> (os error N)".
const std::error_category& os_category();

// A std::system_error for `code` in os_category(); what() is the description alone.
std::system_error os_error(int code);

// The description of an error code: "<system message> (os error N)" for the system's codes, the
// category's message otherwise.
std::string describe_code(const std::error_code& code);

// The description of an error: the explanation its thrower gave, if any (the what_arg of
// std::system_error(code, category, what_arg)), then ": " and describe_code(error.code()), as in
// "the sandbox's keeper process did not answer within 10 s: Connection timed out (os error 110)".
// An error thrown without an explanation reads as its code alone; so does the runtime's
// std::filesystem::filesystem_error, whose what() is worded in a form of its own.
std::string describe(const std::system_error& error);

// Throws os_error(code) unless `code` is 0: for the calls that return their error number instead
// of setting errno (pthread_*, posix_spawn*).
inline void throw_if_error(int code) {
    if (code != 0) {
        throw os_error(code);
    }
}

}  // namespace platform
