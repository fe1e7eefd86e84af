// The Windows command line of a child: one string from which the child's C runtime (and
// CommandLineToArgvW) recovers exactly the program and arguments it was given.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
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

// Whether Windows runs `program` as a batch file through cmd.exe: its name ends in ".bat" or
// ".cmd" in any case, trailing dots and spaces aside (the system drops those).
bool is_batch_file(std::string_view program);

// The command line of cmd.exe that runs the batch file `program` with `arguments`, so that the
// batch file sees each argument as one parameter (%1 ...) and a program it hands %* to reads
// them back unchanged. cmd.exe reads ^ & | < > ( ) as commands and , ; = as separators outside
// double quotes, so the program and every argument holding one of those, a space or a tab (or
// nothing) go in double quotes, where cmd.exe leaves them alone. What cannot be passed that way
// is refused with std::invalid_argument naming the argument: a double quote (it would end the
// quoting and expose what follows), % (expanded even inside double quotes), and line feeds or
// other control characters (a line feed ends the command). AutoRun commands are off (/d) and
// so is delayed expansion (/v:OFF), which would eat ! marks.
std::string batch_command_line(std::string_view program, std::span<const std::string> arguments);

}  // namespace platform
