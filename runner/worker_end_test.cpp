/*
 * Checks both halves of handling an abnormal end on one thread with hand-made results: rewriting a
 * result already held, and fetching one from a channel. No worker is started, so the channel holds
 * exactly what the test sent before the call.
 */
#include "runner/worker_end.h"

#include <gtest/gtest.h>

#include "runner/testing/recording_formatter.h"

namespace runner {
namespace {

struct MarkCase {
    const char* title;
    bool ended_normally;
    TestResult::Kind reported;
    TestResult::Kind expected;
    const char* message;
};

// Only the first row changes kind; the others show that a failure, an ignored case and a normal
// end pass through untouched.
TEST(WorkerEnd, AnAbnormalEndNeverLeavesAPass) {
    const MarkCase cases[] = {
        {"a pass, then an abnormal end", false, TestResult::Kind::ok, TestResult::Kind::failed_msg,
         "panicked after reporting success"},
        {"a failure, then an abnormal end", false, TestResult::Kind::failed,
         TestResult::Kind::failed, ""},
        {"an ignored case, then an abnormal end", false, TestResult::Kind::ignored,
         TestResult::Kind::ignored, ""},
        {"a pass and a normal end", true, TestResult::Kind::ok, TestResult::Kind::ok, ""},
    };
    for (const MarkCase& c : cases) {
        // Each result starts with an empty message, so a message found afterwards was put there by
        // mark_abnormal_end.
        CompletedTest test{testing::make_test("case"), TestResult{c.reported, {}, {}}, {}, {}};
        mark_abnormal_end(c.ended_normally, test);
        EXPECT_EQ(test.result.kind, c.expected) << c.title;
        EXPECT_EQ(test.result.message, c.message) << c.title;
    }
}

TEST(WorkerEnd, WhatAWorkerSentBeforeAnAbnormalEndIsItsResult) {
    CompletedChannel channel;
    channel.send(CompletedTest{
        testing::make_test("case"), TestResult{TestResult::Kind::failed, {}, {}}, {}, "printed\n"});
    const CompletedTest test = receive_after_abnormal_end(channel, testing::make_test("case"));
    EXPECT_EQ(test.result.kind, TestResult::Kind::failed);
    EXPECT_EQ(test.stdout_bytes, "printed\n");
}

// Nothing sent: a failure stands in at once rather than a wait for ever.
TEST(WorkerEnd, AWorkerThatSentNothingFailsWithoutAWait) {
    CompletedChannel channel;
    const CompletedTest test = receive_after_abnormal_end(channel, testing::make_test("silent"));
    EXPECT_EQ(test.desc.name, "silent");
    EXPECT_EQ(test.result.kind, TestResult::Kind::failed_msg);
    EXPECT_EQ(test.result.message, "the worker ended without reporting a result");
}

}  // namespace
}  // namespace runner
