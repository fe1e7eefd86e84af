// How run control takes the result of a worker that ended abnormally, its body having thrown
// past everything meant to catch it: never as a pass, and never by waiting for a result that
// will not come.
#pragma once

#include "runner/run_test.h"

namespace runner {

// A worker that ended abnormally after it reported a pass has not passed.
void mark_abnormal_end(bool ended_normally, CompletedTest& test);

// The result a worker that ended abnormally sent before its end, or a failure that says it sent
// none.
CompletedTest receive_after_abnormal_end(CompletedChannel& channel, const TestDescriptor& desc);

}  // namespace runner
