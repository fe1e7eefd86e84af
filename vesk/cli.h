// The command line: picks the command, checks its operands and flags, and runs it.
#pragma once

#include <string>
#include <vector>

#include "vesk/context.h"

namespace vesk {

// The words of a command line: the arguments after the program name. A program started with
// no arguments at all (not even its name) has no words.
std::vector<std::string> command_words(std::vector<std::string> arguments);

// Runs the command named by `words` (the program name excluded) and returns its exit code.
// Throws Error: exit 2 for a command line that is not understood, 1 for every other failure.
int run_cli(const std::vector<std::string>& words, Context& context);

}  // namespace vesk
