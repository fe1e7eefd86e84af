// Runs of a built suite from tests and benchmarks, in an environment that only the caller shapes.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "platform/process.h"

namespace runner::testing {

// True for a variable that a run of a built suite must not inherit: one that run control or the
// suite reads, or one that chooses what the scenario tool does.
bool is_suite_setting(std::string_view name);

// The settings that turn off the notes on tool runs after the report (the tool runs of failed
// cases, slow runs): they add to standard error, and a loaded machine makes any run slow, so
// tests of other things see standard error without them.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> k_tool_run_notes_off{
    {{"NATIVE_VESK_FAILED_RUNS", "0"}, {"NATIVE_VESK_SLOW_RUN", "0"}}};

// A command for the suite `program` with every such variable removed and the notes on tool runs
// turned off; what the caller sets after this is all that shapes the run.
platform::Command clean_suite_command(std::string program);

}  // namespace runner::testing
