// Paths as the platform writes them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A source path as the compiler recorded it (always with '/', for example
// "tests/native_vesk.cpp"), written with the platform's separator: "tests\native_vesk.cpp" on
// Windows, unchanged elsewhere.
std::string native_source_path(std::string_view build_path);

}  // namespace platform
