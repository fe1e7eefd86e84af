// Which test cases of the catalogue a run takes, by filters, skip patterns and flags.
#pragma once

#include <vector>

#include "runner/run_options.h"
#include "runner/test_descriptor.h"

namespace runner {

// The selected test cases in catalogue order, with ignore flags cleared where the ignored
// handling says so.
std::vector<TestDescriptor> select_tests(const RunOptions& options,
                                         std::vector<TestDescriptor> tests);

}  // namespace runner
