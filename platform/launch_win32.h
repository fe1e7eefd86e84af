// Windows: what CreateProcessW is given to start a program with its arguments.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace platform {

struct Launch {
    std::wstring application;   // the program file; empty to look the first word up
    std::wstring command_line;  // writable, as CreateProcessW wants it
};

// A program given as a path runs exactly as given; a bare name is looked up the way
// CreateProcessW looks up the first word of a command line. A batch file runs through the
// system's cmd.exe with every argument quoted for it, or not at all. Throws std::system_error
// for a NUL or a double quote in the program, std::invalid_argument for what a batch file
// cannot be given.
Launch launch_of(std::string_view program, std::span<const std::string> arguments);

}  // namespace platform
