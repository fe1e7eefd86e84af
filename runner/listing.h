// Listing the selected test cases instead of running them.
#pragma once

#include <vector>

#include "runner/format/formatter.h"
#include "runner/run_options.h"
#include "runner/test_descriptor.h"

namespace runner {

// Reports every selected test case of `tests` (the catalogue) as discovered, in catalogue
// order, and writes "KIND NAME" lines to the log file when one is set. Throws
// format::OutputError.
void list_tests(const RunOptions& options, std::vector<TestDescriptor> tests,
                format::ListFormatter& formatter);

}  // namespace runner
