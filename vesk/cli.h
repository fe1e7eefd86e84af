// The command line: picks the command, checks its operands and flags, and runs it.
#pragma once

#include <string>
#include <vector>

#include "vesk/context.h"

namespace vesk {

// Runs the command named by `words` (the program name excluded) and returns its exit code.
// Throws Error: exit 2 for a command line that is not understood, 1 for every other failure.
int run_cli(const std::vector<std::string>& words, Context& context);

}  // namespace vesk
