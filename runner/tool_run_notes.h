// The notes about tool runs that follow the report on standard error, and the settings that
// shape what is shown of tool runs: NATIVE_VESK_FAILED_RUNS (1, the default, shows the tool runs
// of each failed case; 0 does not), NATIVE_VESK_SLOW_RUN (the seconds from which a tool run
// counts as slow, default 5; 0 shows none) and NATIVE_VESK_TRACE_FILE (a file that every tool
// run of the run goes into as it ends, created or emptied first).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace runner {

inline constexpr std::chrono::seconds k_default_slow_run{5};

// Takes the settings before any case runs (opens the trace file); what a malformed setting or a
// trace file that cannot be written says, or nullopt when all is well.
std::optional<std::string> configure_tool_runs();

// The notes, in their order: the failed cases' runs (none when `traced`, since the trace showed
// every run already in each case's output), then the slow runs; empty when there is nothing to
// say.
std::string tool_run_notes(bool traced);

}  // namespace runner
