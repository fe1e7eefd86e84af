/*
 * Checks how an outcome is decided and what a started test case sends back. The table tests call
 * classify_outcome and stack_size_from directly with made-up inputs, so no worker or clock is
 * involved. The StartTest cases go through run_one, which starts the case, takes its completed
 * test from the channel and joins the worker if there is one. Some bodies hand values to their
 * test through captured references, which are read after run_one has returned and so after the
 * join. Failure reports pass through normalized before they are compared.
 */
#include "runner/run_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "runner/capture.h"
#include "runner/failure.h"
#include "runner/testing/recording_formatter.h"
#include "runner/testing/text_pattern.h"

namespace runner {
namespace {

using std::chrono::milliseconds;

// Sets the text alone, which gives a case with an expected message something to search.
RaisedFailure text_failure(std::string text) {
    RaisedFailure raised;
    raised.text = std::move(text);
    return raised;
}

// Sets the type name alone, so a case that expects a message has to report the type instead of a
// text.
RaisedFailure value_failure(std::string type) {
    RaisedFailure raised;
    raised.type_name = std::move(type);
    return raised;
}

// The default place appears in messages as `tests/native_vesk.cpp:59:4`; with an empty source_file
// the message ends without a place.
TestDescriptor expecting(ShouldPanic::Kind kind, std::string expected = {},
                         std::string source_file = "tests/native_vesk.cpp") {
    TestDescriptor desc = testing::make_test("case");
    desc.should_panic = ShouldPanic{kind, std::move(expected)};
    desc.source_file = std::move(source_file);
    desc.start_line = 59;
    desc.start_col = 4;
    return desc;
}

TEST(ClassifyOutcome, ShouldPanicRules) {
    using K = ShouldPanic::Kind;
    using R = TestResult::Kind;
    // With Kind::yes anything raised will do, even a value without text. With yes_with_message the
    // text has to contain the expected string, so "big boom here" passes for "boom". The mismatch
    // message quotes both texts with escapes: the line break inside the failure shows as a
    // backslash and an n, which keeps each text on one line.
    const struct {
        const char* what;
        TestDescriptor desc;
        std::optional<RaisedFailure> raised;
        R kind;
        std::string message;
    } cases[] = {
        {"no expectation, passes", expecting(K::no), std::nullopt, R::ok, ""},
        {"no expectation, fails", expecting(K::no), text_failure("x"), R::failed, ""},
        {"expected, raised", expecting(K::yes), value_failure("int"), R::ok, ""},
        {"expected, nothing raised", expecting(K::yes), std::nullopt, R::failed_msg,
         "test did not panic as expected at tests/native_vesk.cpp:59:4"},
        {"expected with message, nothing raised, no source file",
         expecting(K::yes_with_message, "boom", ""), std::nullopt, R::failed_msg,
         "test did not panic as expected"},
        {"message contained", expecting(K::yes_with_message, "boom"), text_failure("big boom here"),
         R::ok, ""},
        {"message not contained", expecting(K::yes_with_message, "boom \"x\""),
         text_failure("fizzle\nout"), R::failed_msg,
         "panic did not contain expected string\n"
         "      panic message: \"fizzle\\nout\"\n"
         " expected substring: \"boom \\\"x\\\"\""},
        {"payload not text", expecting(K::yes_with_message, "boom"), value_failure("int"),
         R::failed_msg,
         "expected panic with string value,\n"
         " found non-string value: `int`\n"
         "     expected substring: \"boom\""},
    };
    for (const auto& c : cases) {
        // No time and no time options are given, so a limit cannot change the kind here.
        const TestResult result = classify_outcome(c.desc, c.raised, std::nullopt, std::nullopt);
        EXPECT_EQ(result.kind, c.kind) << c.what;
        // Compared in passing rows too: a plain failure has to come back with an empty message,
        // not with the text that was raised.
        EXPECT_EQ(result.message, c.message) << c.what;
    }
}

// Only a pass turns into a time failure, and only once the critical time of its kind is
// reached while limits are enforced.
TEST(ClassifyOutcome, TimeLimit) {
    // Only the switch is set, so the rows below run into the default limits.
    TimeOptions enforced;
    enforced.enforce_time_limits = true;
    TimeOptions reported;
    reported.report_times = true;
    using R = TestResult::Kind;
    // A limit counts as reached at its exact value: an integration case passes at 999 ms and fails
    // at 1000 ms. The last two rows use 5000 ms, far over the unit limit of 100 ms, to show that a
    // failure keeps its kind and that reporting times alone fails nothing.
    const struct {
        const char* what;
        TestType type;
        bool fails;
        milliseconds time;
        TimeOptions options;
        R kind;
    } cases[] = {
        {"integration at critical", TestType::integration, false, milliseconds(1000), enforced,
         R::time_failed},
        {"integration below critical", TestType::integration, false, milliseconds(999), enforced,
         R::ok},
        {"unit at critical", TestType::unit, false, milliseconds(100), enforced, R::time_failed},
        {"unknown kind below 120 s", TestType::unknown, false, milliseconds(119999), enforced,
         R::ok},
        {"unknown kind at 120 s", TestType::unknown, false, milliseconds(120000), enforced,
         R::time_failed},
        {"failure stays a failure", TestType::unit, true, milliseconds(5000), enforced, R::failed},
        {"only reported", TestType::unit, false, milliseconds(5000), reported, R::ok},
    };
    for (const auto& c : cases) {
        TestDescriptor desc = testing::make_test("timed");
        desc.test_type = c.type;
        const std::optional<RaisedFailure> raised =
            c.fails ? std::optional(text_failure("x")) : std::nullopt;
        EXPECT_EQ(classify_outcome(desc, raised, c.time, c.options).kind, c.kind) << c.what;
    }
}

TEST(StackSize, FromVariable) {
    // The whole value has to be a number that fits: "64k" gives the default, not 64, and twenty
    // nines are more than 64 bits hold (about 1.8e19). A leading plus is accepted, a minus is not.
    // The default 2097152 is 2 * 1024 * 1024.
    const struct {
        std::optional<std::string> value;
        std::size_t size;
    } cases[] = {
        {std::nullopt, 2097152},
        {"65536", 65536},
        {"+65536", 65536},
        {"", 2097152},
        {"64k", 2097152},
        {"-1", 2097152},
        {"99999999999999999999", 2097152},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stack_size_from(c.value), c.size) << c.value.value_or("(unset)");
    }
}

// Runs one test case through start_test and returns its completed test.
CompletedTest run_one(const RunOptions& options, TestDescriptor desc, bool expect_worker = true) {
    auto channel = std::make_shared<CompletedChannel>();
    std::optional<platform::Thread> worker = start_test(options, std::move(desc), channel);
    // A nullopt can also mean that the system refused the thread and the case ran on this one, so
    // a starved machine can fail this check. It does not end the function, because the completed
    // test still has to be received.
    EXPECT_EQ(worker.has_value(), expect_worker);
    // Works without a worker as well, since start_test has then sent the completed test before it
    // returned.
    CompletedTest test = channel->receive();
    if (worker) {
        // Joining before the return matters to the callers: their bodies write to locals by
        // reference, and those must neither be read nor go out of scope while the worker runs.
        EXPECT_TRUE(worker->join());
    }
    return test;
}

// Thread ids vary and the hint appears only once per process; the rest is compared whole.
std::string normalized(std::string report) {
    // Turns `thread 'case' (4711)` into `thread 'case' (ID)`. The quote in the pattern ties it to
    // the end of the thread name, so other numbers in brackets stay.
    report = testing::TextPattern("' \\([0-9]+\\)").replace(report, "' (ID)");
    // The line break goes with the hint, so no empty line is left where it stood.
    return testing::TextPattern("note: run with .*\n").replace(report, "");
}

TEST(StartTest, WorkerCapturesOutputAndFailureReport) {
    // Assigned inside the body and passed along in the Failure, so the expected line and column
    // follow the code when lines are added above.
    std::source_location where;
    const TestDescriptor desc = testing::make_test("native_capture", [&where] {
        print("before the check\n");
        where = std::source_location::current();
        throw Failure{"check failed: got: x", where};
    });
    const CompletedTest test = run_one(RunOptions{}, desc);
    EXPECT_EQ(test.result.kind, TestResult::Kind::failed);
    // The default options hold no time options, so no execution time is delivered.
    EXPECT_EQ(test.exec_time, std::nullopt);
    // What the body printed and the report arrive in one buffer, in the order they were written;
    // the report starts with a line break of its own.
    EXPECT_EQ(normalized(test.stdout_bytes),
              "before the check\n\nthread 'native_capture' (ID) panicked at "
              "runner/run_test_test.cpp:" +
                  std::to_string(where.line()) + ":" + std::to_string(where.column()) +
                  ":\ncheck failed: got: x\n");
}

// A body that throws something other than a Failure is reported where the test case is defined.
TEST(StartTest, OtherExceptionsReportAtTheDefinition) {
    // A std::runtime_error carries no source location, so the place has to come from the three
    // descriptor fields set below, and the last line of the report from what().
    TestDescriptor desc =
        testing::make_test("native_throws", [] { throw std::runtime_error("disk full"); });
    desc.source_file = "tests/native_vesk.cpp";
    desc.start_line = 78;
    desc.start_col = 4;
    const CompletedTest test = run_one(RunOptions{}, desc);
    EXPECT_EQ(test.result.kind, TestResult::Kind::failed);
    EXPECT_EQ(normalized(test.stdout_bytes),
              "\nthread 'native_throws' (ID) panicked at tests/native_vesk.cpp:78:4:\ndisk full\n");
}

TEST(StartTest, CaptureOffLeavesOutputEmpty) {
    RunOptions options;
    // The text goes to the console instead of the buffer, while the outcome is still delivered
    // through the channel.
    options.nocapture = true;
    const CompletedTest test =
        run_one(options,
                testing::make_test("loud", [] { print("(written to the console on purpose)\n"); }));
    EXPECT_EQ(test.result.kind, TestResult::Kind::ok);
    EXPECT_EQ(test.stdout_bytes, "");
}

TEST(StartTest, TimeOptionsGiveAnExecutionTime) {
    RunOptions options;
    // Having time options at all is what turns the measuring on; no member needs to be set.
    options.time_options = TimeOptions{};
    // The body's own pause is a floor the measured time cannot be under, however loaded the
    // machine is.
    constexpr auto pause = std::chrono::milliseconds(50);
    const CompletedTest test = run_one(
        options, testing::make_test("timed", [pause] { std::this_thread::sleep_for(pause); }));
    ASSERT_TRUE(test.exec_time.has_value());
    EXPECT_GE(*test.exec_time, pause);
}

// Ignored test cases, and all of them with run tests off, never start a thread or run.
TEST(StartTest, IgnoredCasesDoNotRun) {
    // Atomic because a body that did run by mistake would normally count on a worker thread.
    std::atomic<int> runs{0};
    const auto body = [&runs] { ++runs; };
    TestDescriptor ignored = testing::make_test("ignored", body);
    ignored.ignore = true;
    RunOptions tests_off;
    tests_off.run_tests = false;
    // Covers both reasons separately: a flagged case under default options, and an unflagged case
    // with run tests off. Passing false to run_one also checks that no worker came back.
    for (const auto& [options, desc] : {std::pair{RunOptions{}, ignored},
                                        std::pair{tests_off, testing::make_test("off", body)}}) {
        const CompletedTest test = run_one(options, desc, false);
        EXPECT_EQ(test.result.kind, TestResult::Kind::ignored);
        EXPECT_EQ(test.stdout_bytes, "");
    }
    EXPECT_EQ(runs, 0);
}

TEST(StartTest, WorkerIsNamedAfterTheTestCase) {
    // Filled from within the body, since the name asked for is that of the thread running it. It
    // stays empty if the body never runs, which fails the comparison.
    std::optional<std::string> name;
    run_one(RunOptions{}, testing::make_test("native_named",
                                             [&name] { name = platform::current_thread_name(); }));
    EXPECT_EQ(name, "native_named");
}

}  // namespace
}  // namespace runner
