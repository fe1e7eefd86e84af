// Runs of a built suite from tests and benchmarks, in an environment that only the caller shapes.
#pragma once

#include <string>
#include <string_view>

#include "platform/process.h"

namespace runner::testing {

// True for a variable that a run of a built suite must not inherit: one that run control or the
// suite reads, or one that chooses what the scenario tool does.
bool is_suite_setting(std::string_view name);

// A command for the suite `program` with every such variable removed; what the caller sets after
// this is all that shapes the run.
platform::Command clean_suite_command(std::string program);

}  // namespace runner::testing
