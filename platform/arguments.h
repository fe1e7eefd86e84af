// The program's command-line arguments as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The arguments that main received, program name first, as UTF-8. On Windows they are read
// from the UTF-16 command line, since `argv` holds them in the ANSI code page, which cannot
// carry every character; elsewhere `argv` is returned as it is. Throws std::system_error.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace platform
