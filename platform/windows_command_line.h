// The Windows command line of a child: one string from which the child's C runtime (and
// CommandLineToArgvW) recovers exactly the program and arguments it was given.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// `argument` as the runtime's parser reads it back: unchanged when it has no space, tab, line
// feed, vertical tab or double quote and is not empty; otherwise in double quotes, with every
// double quote escaped by a backslash and the backslashes before a double quote (or before the
// closing quote) doubled.
std::string quote_windows_argument(std::string_view argument);

// The program first, then each argument quoted, separated by single spaces. The program is read
// by other rules (up to the next double quote, no escapes), so it is put in plain double quotes
// when it holds a space or tab or is empty. nullopt when the line cannot carry the texts: a NUL
// anywhere, or a double quote in the program.
std::optional<std::string> windows_command_line(std::string_view program,
                                                std::span<const std::string> arguments);

}  // namespace platform
