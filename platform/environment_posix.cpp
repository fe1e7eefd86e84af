// POSIX: the suite's environment through getenv.
#include "platform/environment.h"

#include <cstdlib>
#include <string>

namespace platform {

// getenv races with setenv; nothing in the suite changes its own environment, so reading from
// several threads is safe.
std::optional<std::string> get_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace platform
