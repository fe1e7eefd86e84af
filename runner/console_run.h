// A run on the console: select, order, execute on workers, report every event, keep the state.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runner/environment_error.h"
#include "runner/format/formatter.h"
#include "runner/run_options.h"
#include "runner/test_descriptor.h"

namespace runner {

struct ConsoleRunSettings {
    std::size_t workers = 1;  // W
    // How long a test case runs before it is reported as running too long (W > 1 only).
    std::chrono::nanoseconds timeout_warning = std::chrono::seconds(60);
};

// Runs `tests` (the catalogue) as `options` say and reports through `formatter`. Returns
// whether the run succeeded. Throws format::OutputError from the formatter or the log file.
bool run_on_console(const RunOptions& options, std::vector<TestDescriptor> tests,
                    format::Formatter& formatter, const ConsoleRunSettings& settings);

// W: the option, else `variable` (the value of NATIVE_VESK_TEST_THREADS), else the processor
// count. A variable that is not a positive number is an EnvironmentError.
std::variant<std::size_t, EnvironmentError> worker_count(
    const RunOptions& options, const std::optional<std::string>& variable);

}  // namespace runner
