// One way to turn an OS error code into an exception: "No such file or directory (os error 2)".
#pragma once

#include <string>
#include <system_error>

namespace platform {

// The category whose message() reads "<system message> (os error N)".
const std::error_category& os_category();

// A std::system_error for `code` in os_category(); what() is the description alone.
std::system_error os_error(int code);

// The description of an error: its category's message (what() may carry a prefix).
std::string describe(const std::system_error& error);

// Throws os_error(code) unless `code` is 0: for the calls that return their error number instead
// of setting errno (pthread_*, posix_spawn*).
inline void throw_if_error(int code) {
    if (code != 0) {
        throw os_error(code);
    }
}

}  // namespace platform
