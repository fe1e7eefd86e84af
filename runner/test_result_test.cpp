/*
 * Checks that recording a test moves the right counter and stores the test unchanged. The helper
 * completed builds the input, and the tests read the public counters and results of RunState
 * directly.
 */
#include "runner/test_result.h"

#include <gtest/gtest.h>

namespace runner {
namespace {

using Kind = TestResult::Kind;

CompletedTest completed(std::string name, Kind kind) {
    CompletedTest test;
    test.desc.name = std::move(name);
    test.result.kind = kind;
    // Output derived from the name shows whether a stored result kept its own bytes: "b" must come
    // back with "out of b".
    test.stdout_bytes = "out of " + test.desc.name;
    return test;
}

// Each outcome lands in exactly one counter; only the failure kinds make the run fail.
TEST(RunState, RecordCountsEachOutcomeOnce) {
    struct Case {
        Kind kind;
        std::size_t passed, failed, ignored, measured;
        bool succeeded;
    };
    const Case cases[] = {
        {Kind::ok, 1, 0, 0, 0, true},          {Kind::failed, 0, 1, 0, 0, false},
        {Kind::failed_msg, 0, 1, 0, 0, false}, {Kind::ignored, 0, 0, 1, 0, true},
        {Kind::bench, 0, 0, 0, 1, true},       {Kind::time_failed, 0, 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        // A fresh state for each case, so completed() must be exactly 1 whatever the kind.
        RunState state;
        state.record(completed("t", c.kind));
        EXPECT_EQ(state.passed, c.passed) << static_cast<int>(c.kind);
        EXPECT_EQ(state.failed, c.failed) << static_cast<int>(c.kind);
        EXPECT_EQ(state.ignored, c.ignored) << static_cast<int>(c.kind);
        EXPECT_EQ(state.measured, c.measured) << static_cast<int>(c.kind);
        EXPECT_EQ(state.completed(), 1u) << static_cast<int>(c.kind);
        EXPECT_EQ(state.succeeded(), c.succeeded) << static_cast<int>(c.kind);
    }
}

// Results are kept whole, in order of arrival, and the kept copy is what record returns.
TEST(RunState, RecordKeepsResultsInArrivalOrder) {
    RunState state;
    const CompletedTest& first = state.record(completed("b", Kind::failed));
    // Read before the next record, which may move the results and invalidate this reference.
    EXPECT_EQ(first.desc.name, "b");
    const CompletedTest* second = &state.record(completed("a", Kind::ok));
    EXPECT_EQ(second, &state.results.back());
    ASSERT_EQ(state.results.size(), 2u);
    // "b" was recorded before "a", so sorting by name would be noticed.
    EXPECT_EQ(state.results[0].desc.name, "b");
    EXPECT_EQ(state.results[0].stdout_bytes, "out of b");
    EXPECT_EQ(state.results[1].desc.name, "a");
}

}  // namespace
}  // namespace runner
