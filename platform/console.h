// The console behind standard output: terminal check and the Windows text attributes.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// True when standard output is a terminal (or a pseudo-terminal of a terminal emulator).
bool stdout_is_terminal();

// Windows console text attributes of standard output (foreground in bits 0-3, background in
// bits 4-7). On systems without such a console: nullopt / false.
std::optional<std::uint16_t> console_attributes();
bool set_console_attributes(std::uint16_t attributes);
// Whether standard output is a Windows console at all (GetConsoleMode succeeds).
bool stdout_is_console();

}  // namespace platform
