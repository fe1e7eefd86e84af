/*
 * Sorts a completed test into one of four counters, then stores it.
 */
#include "runner/test_result.h"

#include <utility>

namespace runner {

const CompletedTest& RunState::record(CompletedTest test) {
    switch (test.result.kind) {
        case TestResult::Kind::ok:
            ++passed;
            break;
        case TestResult::Kind::ignored:
            ++ignored;
            break;
        case TestResult::Kind::bench:
            ++measured;
            break;
        case TestResult::Kind::failed:
        case TestResult::Kind::failed_msg:
        case TestResult::Kind::time_failed:
            ++failed;
            break;
    }
    // The reference points into the vector, so a later record that makes it grow leaves it
    // dangling.
    return results.emplace_back(std::move(test));
}

}  // namespace runner
