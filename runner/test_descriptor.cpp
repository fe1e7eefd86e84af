/*
 * Words the failure for a non-zero termination value and picks the time limits that apply to a
 * type of test.
 */
#include "runner/test_descriptor.h"

#include "runner/run_options.h"

namespace runner {

std::string termination_failure_message(int status) {
    return "the test returned a termination value with a non-zero status code (" +
           std::to_string(status) + ") which indicates a failure";
}

TimeThreshold TimeOptions::threshold_for(TestType type) const {
    switch (type) {
        case TestType::unit:
            return unit;
        case TestType::integration:
            return integration;
        case TestType::documentation:
            return doctest;
        case TestType::unknown:
            break;
    }
    // Reached for unknown: fixed limits of 60 and 120 seconds, independent of the configured ones.
    return TimeThreshold{std::chrono::seconds(60), std::chrono::seconds(120)};
}

}  // namespace runner
