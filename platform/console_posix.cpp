// POSIX: terminals only; text attributes belong to the Windows console.
#include "platform/console.h"

#include <unistd.h>

namespace platform {

bool stdout_is_terminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

std::optional<std::uint16_t> console_attributes() {
    return std::nullopt;
}

bool set_console_attributes(std::uint16_t) {
    return false;
}

bool stdout_is_console() {
    return false;
}

}  // namespace platform
