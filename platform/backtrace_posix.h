// What the two ways of naming the frames of a POSIX backtrace share: libdw where the build found
// it (functions, files and lines), the modules' symbol tables otherwise (functions only).
#pragma once

#include <string>

namespace platform {

// The readable form of a C++ symbol, or the symbol itself when it is not a mangled name.
std::string demangle(const char* symbol);

}  // namespace platform
