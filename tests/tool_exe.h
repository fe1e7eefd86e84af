// The executable that the suite tests. The build writes its definition for each suite executable,
// so that the cases are compiled once for every tool they are linked against.
#pragma once

#include <string_view>

extern const std::string_view TOOL_EXE;
