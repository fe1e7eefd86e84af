// Run control's entry operation: the command line and the catalogue in, a report and an exit
// status out.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "runner/test_descriptor.h"

namespace runner {

// Reads the options from `args` (program name first), then shows help, rejects the command
// line ("error: ..." on stderr, exit 101), lists, or runs the tests. Returns normally when help
// was shown, a listing was written or the run succeeded; otherwise ends the process with 101.
// `check_settings` checks the settings of the tests' own once a run is asked for, before anything
// is written, and stops run control (stop_run_control) on one it cannot use; help and listings
// do not need them.
void test_main(std::span<const std::string> args, std::vector<TestDescriptor> tests,
               const std::function<void()>& check_settings = {});

}  // namespace runner
