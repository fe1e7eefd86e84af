// Reading the run options from the command line and the environment.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "runner/environment_error.h"
#include "runner/run_options.h"

namespace runner {

struct HelpShown {};
struct OptionsError {
    std::string message;  // written by run control as "error: " + message + "\n"
};

using OptionsResult = std::variant<RunOptions, HelpShown, OptionsError, EnvironmentError>;

// `args` holds the program's name first. Help goes to standard output. A malformed environment
// value that run control cannot go on without (time thresholds, shuffle seed) is an
// EnvironmentError. A failed write of the help or of a warning throws std::system_error.
OptionsResult read_options(std::span<const std::string> args);

// What reading the options touches outside the argument list, so it can be replaced in tests.
struct OptionsContext {
    // An environment variable's bytes; nullopt when unset.
    std::function<std::optional<std::string>(std::string_view name)> get_env;
    // Standard output (the help and the log-file warning); flushed after every write.
    std::function<void(std::string_view text)> write_stdout;
    // Standard error (the log-file warning beside a machine-readable report).
    std::function<void(std::string_view text)> write_stderr;
};

// read_options with the given environment and standard output.
OptionsResult read_options(std::span<const std::string> args, const OptionsContext& context);

}  // namespace runner
