/*
 * Settles what counts as the result when a worker ends abnormally, working only on what was
 * already reported or sent.
 */
#include "runner/worker_end.h"

#include <optional>
#include <utility>

namespace runner {

void mark_abnormal_end(bool ended_normally, CompletedTest& test) {
    // Failures and ignored cases keep their own kind and message.
    if (!ended_normally && test.result.kind == TestResult::Kind::ok) {
        test.result =
            TestResult{TestResult::Kind::failed_msg, "panicked after reporting success", {}};
    }
}

// A pass found in the channel is returned unchanged; mark_abnormal_end is what turns it into a
// failure.
CompletedTest receive_after_abnormal_end(CompletedChannel& channel, const TestDescriptor& desc) {
    if (std::optional<CompletedTest> test = channel.try_receive()) {
        return std::move(*test);
    }
    return CompletedTest{
        desc,
        TestResult{TestResult::Kind::failed_msg, "the worker ended without reporting a result", {}},
        std::nullopt,
        {}};
}

}  // namespace runner
