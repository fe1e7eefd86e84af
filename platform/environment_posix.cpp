// POSIX: the suite's environment through getenv.
#include "platform/environment.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/os_error.h"

namespace platform {

// getenv races with setenv; the suite changes its own environment only before any thread starts,
// so reading from several threads is safe.
std::optional<std::string> get_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

void forget_empty_temporary_directory() {
    const char* value = std::getenv("TMPDIR");
    if (value != nullptr && *value == '\0' && ::unsetenv("TMPDIR") != 0) {
        throw os_error(errno);
    }
}

}  // namespace platform
