// Reading the run options from the command line and the environment.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "runner/run_options.h"

namespace runner {

struct HelpShown {};
struct OptionsError {
    std::string message;  // written by run control as "error: " + message + "\n"
};

using OptionsResult = std::variant<RunOptions, HelpShown, OptionsError>;

// `args` holds the program's name first. Help goes to standard output. Malformed environment
// values that stop run control (time thresholds, shuffle seed) raise a main-thread failure.
OptionsResult read_options(std::span<const std::string> args);

}  // namespace runner
