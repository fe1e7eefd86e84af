/*
 * Drives whole console runs and the choice of the worker count, and checks what comes out. The run
 * tests pass a small catalogue to run_on_console with a RecordingFormatter, then compare its event
 * strings and the RunState it kept at the end. Where two workers are involved, promises set from
 * the formatter's event callback or by the test itself hold a case back until a known point, so
 * the order under test does not hang on scheduling. The log tests share a fixture that owns a
 * temporary path, and the last tests call worker_count directly.
 */
#include "runner/console_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "platform/thread.h"
#include "runner/bencher.h"
#include "runner/capture.h"
#include "runner/failure.h"
#include "runner/shuffle.h"
#include "runner/testing/recording_formatter.h"
#include "runner/testing/text_pattern.h"

namespace runner {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::make_test;
using testing::RecordingFormatter;
using Events = std::vector<std::string>;

// Fails the way a check does, by throwing a Failure. It takes no arguments and returns nothing, so
// it can itself be the body of a test case as well as be called from one.
[[noreturn]] void fail_check() {
    throw Failure{"went wrong", std::source_location::current()};
}

// The default of 60 s is far above the longest bounded wait in these cases, 10 s, so a timeout
// event appears only in tests that pass a shorter limit.
ConsoleRunSettings workers(std::size_t count, milliseconds timeout = milliseconds(60000)) {
    return ConsoleRunSettings{count, timeout};
}

// One passing case that prints, one failing, one ignored: the basic mix of outcomes.
std::vector<TestDescriptor> mixed_catalogue() {
    std::vector<TestDescriptor> tests{make_test("a_passes", [] { print("quiet pass\n"); }),
                                      make_test("b_fails",
                                                [] {
                                                    print("some output\n");
                                                    fail_check();
                                                }),
                                      make_test("c_ignored")};
    // Index 2 is c_ignored. The log test below relies on the same position when it adds an ignore
    // message, so keep the order when extending the list.
    tests[2].ignore = true;
    return tests;
}

TEST(ConsoleRun, OneWorkerRunsInOrderAndKeepsTheState) {
    RecordingFormatter formatter;
    const bool succeeded = run_on_console(RunOptions{}, mixed_catalogue(), formatter, workers(1));
    EXPECT_FALSE(succeeded);
    // An ignored case still gets a start and a result event, so three cases give six events
    // between the two run events.
    EXPECT_EQ(formatter.events, (Events{"run start 3", "start a_passes", "result a_passes ok",
                                        "start b_fails", "result b_fails failed", "start c_ignored",
                                        "result c_ignored ignored", "run finish"}));
    const RunState& state = formatter.final_state;
    EXPECT_EQ(state.total, 3u);
    EXPECT_EQ(state.passed, 1u);
    EXPECT_EQ(state.failed, 1u);
    EXPECT_EQ(state.ignored, 1u);
    EXPECT_EQ(state.filtered_out, 0u);
    ASSERT_EQ(state.results.size(), 3u);
    EXPECT_EQ(state.results[0].stdout_bytes, "quiet pass\n");
    // The failure report is appended to what the case printed: the text's own newline, a further
    // newline, then the thread line. Only this prefix is compared; the remainder of the report is
    // left open.
    EXPECT_TRUE(state.results[1].stdout_bytes.starts_with("some output\n\nthread 'b_fails' ("));
    EXPECT_TRUE(state.exec_time.has_value());
}

// A should-panic case that did not fail carries its message apart from what it printed.
TEST(ConsoleRun, FailureWithMessageKeepsOutputAsPrinted) {
    TestDescriptor desc = make_test("must_fail", [] { print("ran\n"); });
    desc.should_panic.kind = ShouldPanic::Kind::yes;
    RecordingFormatter formatter;
    EXPECT_FALSE(run_on_console(RunOptions{}, {desc}, formatter, workers(1)));
    // Index 2 is the result, after the run start and the case's start; at() throws if the run
    // recorded fewer events.
    EXPECT_EQ(formatter.events.at(2),
              "result must_fail failed_msg: test did not panic as expected");
    ASSERT_EQ(formatter.final_state.results.size(), 1u);
    EXPECT_EQ(formatter.final_state.results[0].stdout_bytes, "ran\n");
}

TEST(ConsoleRun, SelectionAndSeedReachRunStart) {
    RunOptions nothing;
    nothing.filters = {"no such name"};
    RecordingFormatter empty;
    // A filter that matches nothing still gives a successful run with both run events, and the
    // three cases are counted as filtered out rather than ignored.
    EXPECT_TRUE(run_on_console(nothing, mixed_catalogue(), empty, workers(2)));
    EXPECT_EQ(empty.events, (Events{"run start 0", "run finish"}));
    EXPECT_EQ(empty.final_state.filtered_out, 3u);

    RunOptions seeded;
    seeded.shuffle_seed = 42;
    // With tests switched off the bodies do not run, so every case reports the same result,
    // b_fails does not fail the run, and only the order differs.
    seeded.run_tests = false;
    std::vector<TestDescriptor> expected_order = mixed_catalogue();
    // The expected order comes from the same shuffle with the same seed, so the test holds for
    // whatever permutation the shuffle yields for 42.
    shuffle_tests(expected_order, 42);
    RecordingFormatter shuffled;
    EXPECT_TRUE(run_on_console(seeded, mixed_catalogue(), shuffled, workers(1)));
    Events expected{"run start 3 seed 42"};
    for (const TestDescriptor& desc : expected_order) {
        expected.push_back("start " + desc.name);
        expected.push_back("result " + desc.name + " ignored");
    }
    expected.push_back("run finish");
    EXPECT_EQ(shuffled.events, expected);
}

// With several workers, results come in order of completion, not of start.
TEST(ConsoleRun, SeveralWorkersReportInCompletionOrder) {
    std::promise<void> second_reported;
    // The initializer list below copies the descriptors, bodies included. A shared_future can be
    // copied along with them, while a plain future can only be moved.
    std::shared_future<void> released = second_reported.get_future().share();
    const std::vector<TestDescriptor> tests{
        make_test("first", [released] { released.wait_for(std::chrono::seconds(10)); }),
        make_test("second")};
    RecordingFormatter formatter;
    // The first case is let go only once the second one's result has been reported, which fixes
    // the completion order. If that report never came, the 10 s bound in the body would end the
    // wait and the event comparison would fail instead of hanging.
    formatter.on_event = [&](const std::string& event) {
        if (event == "result second ok")
            second_reported.set_value();
    };
    EXPECT_TRUE(run_on_console(RunOptions{}, tests, formatter, workers(2)));
    EXPECT_EQ(formatter.events, (Events{"run start 2", "start first", "start second",
                                        "result second ok", "result first ok", "run finish"}));
}

// A case that outlives several timeout periods is reported once; with one worker, never. The
// slow case goes on only once its timeout has been reported, however late the main thread gets
// to it on a loaded machine, and then outlives two more periods; where the quick case's result
// falls is up to the scheduler.
TEST(ConsoleRun, TimeoutIsReportedOnceAndOnlyWithSeveralWorkers) {
    auto timeout_reported = std::make_shared<std::promise<void>>();
    std::shared_future<void> reported = timeout_reported->get_future().share();
    const std::vector<TestDescriptor> tests{
        make_test("slow",
                  [reported] {
                      reported.wait_for(seconds(10));
                      std::this_thread::sleep_for(milliseconds(400));
                  }),
        make_test("quick")};
    RecordingFormatter parallel;
    std::atomic<bool> released{false};
    parallel.on_event = [&](const std::string& event) {
        // A promise can be set only once; a second set_value would throw. The exchange lets a
        // repeated timeout event through without that, so the count below reports the fault.
        if (event == "timeout slow" && !released.exchange(true)) {
            timeout_reported->set_value();
        }
    };
    // With a limit of 150 ms, the slow case waits for its timeout event and then sleeps 400 ms,
    // longer than two further periods (300 ms), which leaves time for a wrong second report.
    run_on_console(RunOptions{}, tests, parallel, workers(2, milliseconds(150)));
    const Events& events = parallel.events;
    // Seven events: the run start, two starts, one timeout, two results and the run finish. Only
    // the first three, the last, and the timeout before the slow result have a fixed place.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(Events(events.begin(), events.begin() + 3),
              (Events{"run start 2", "start slow", "start quick"}));
    EXPECT_EQ(std::count(events.begin(), events.end(), "timeout slow"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "result quick ok"), 1);
    EXPECT_LT(std::find(events.begin(), events.end(), "timeout slow"),
              std::find(events.begin(), events.end(), "result slow ok"));
    EXPECT_EQ(events.back(), "run finish");

    // The same 400 ms against a 150 ms limit, now with one worker: the case is overdue by any
    // measure, yet no timeout event may appear.
    const std::vector<TestDescriptor> serial_tests{
        make_test("slow", [] { std::this_thread::sleep_for(milliseconds(400)); })};
    RecordingFormatter serial;
    run_on_console(RunOptions{}, serial_tests, serial, workers(1, milliseconds(150)));
    EXPECT_EQ(std::count(serial.events.begin(), serial.events.end(), "timeout slow"), 0);
}

// Under fail fast the run finishes at the first failure; a case still running is abandoned.
TEST(ConsoleRun, FailFastStopsAtFirstFailure) {
    // The bodies share ownership of the promise they set, because the blocked case is still
    // running when run_on_console returns.
    auto release = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::future<void> done = finished->get_future();
    const std::vector<TestDescriptor> tests{
        make_test("blocks",
                  [released, finished] {
                      released.wait_for(std::chrono::seconds(10));
                      finished->set_value();
                  }),
        make_test("fails", fail_check), make_test("never_starts")};
    RunOptions options;
    options.fail_fast = true;
    RecordingFormatter formatter;
    EXPECT_FALSE(run_on_console(options, tests, formatter, workers(2)));
    // Released only after the run has returned, which shows that the run did not wait for the
    // blocked case. Waiting for `done` then keeps that case from running on past its signal into
    // later tests.
    release->set_value();
    done.wait();
    EXPECT_EQ(formatter.events, (Events{"run start 3", "start blocks", "start fails",
                                        "result fails failed", "run finish"}));
    // The run start announced three cases, but only the failing one counts as completed; the
    // abandoned one leaves no result.
    EXPECT_EQ(formatter.final_state.completed(), 1u);
}

TEST(ConsoleRun, RunTestsOffReportsEverythingIgnored) {
    RunOptions options;
    options.run_tests = false;
    RecordingFormatter formatter;
    // Succeeds although the catalogue holds a failing case, since that body is not executed.
    EXPECT_TRUE(run_on_console(options, mixed_catalogue(), formatter, workers(2)));
    EXPECT_EQ(formatter.final_state.ignored, 3u);
    EXPECT_EQ(formatter.final_state.results.size(), 3u);
}

// Measures an empty body: the test below looks at when a benchmark runs and how it is counted, not
// at its timing.
void noop_bench(Bencher& bencher) {
    bencher.iter([] {});
}

// Benchmark entries run once as tests, or measured after the tests when benchmarks are asked.
TEST(ConsoleRun, BenchmarksAreMeasuredAfterTests) {
    TestDescriptor bench = make_test("a_bench");
    bench.entry = TestFn::bench(noop_bench);
    // The benchmark stands first in the catalogue and by name, so seeing it after b_test in the
    // measured run proves that it was moved.
    const std::vector<TestDescriptor> tests{bench, make_test("b_test")};
    RecordingFormatter as_tests;
    run_on_console(RunOptions{}, tests, as_tests, workers(1));
    EXPECT_EQ(as_tests.final_state.passed, 2u);

    RunOptions options;
    options.bench_benchmarks = true;
    // Switching tests off leaves b_test ignored but does not stop the benchmark from being
    // measured.
    options.run_tests = false;
    RecordingFormatter measured;
    EXPECT_TRUE(run_on_console(options, tests, measured, workers(1)));
    EXPECT_EQ(measured.events, (Events{"run start 2", "start b_test", "result b_test ignored",
                                       "start a_bench", "result a_bench bench", "run finish"}));
    EXPECT_EQ(measured.final_state.measured, 1u);
}

// Gives each test its own log path, with a random suffix so that test processes running side by
// side are unlikely to meet. The file need not exist at the end: remove() merely returns false for
// a missing path.
class LogFileTest : public ::testing::Test {
  protected:
    void TearDown() override { std::filesystem::remove(path_); }

    std::string read_log() const {
        // Binary mode keeps line endings as they are on disk, so a log written with "\r\n" would
        // not match the expected text.
        std::ifstream file(path_, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::filesystem::path path_ = std::filesystem::temp_directory_path() /
                                  ("runner-log-" + std::to_string(std::random_device{}()) + ".txt");
};

TEST_F(LogFileTest, OneLinePerOutcome) {
    std::vector<TestDescriptor> tests = mixed_catalogue();
    tests[2].ignore_message = "needs a network";
    TestDescriptor must_fail = make_test("d_must_fail");
    must_fail.should_panic.kind = ShouldPanic::Kind::yes;
    tests.push_back(must_fail);
    RunOptions options;
    options.logfile = path_;
    {
        // The inner scope closes this stream, so the old line is on disk before the run opens the
        // log. The exact comparison below then fails if the log is appended to instead of
        // replaced.
        std::ofstream stale(path_);
        stale << "stale content that must go\n";
    }
    RecordingFormatter formatter;
    run_on_console(options, tests, formatter, workers(1));
    // The outcome comes first and the case name last, with an ignore or failure message between
    // them after a colon.
    EXPECT_EQ(read_log(),
              "ok a_passes\n"
              "failed b_fails\n"
              "ignored: needs a network c_ignored\n"
              "failed: test did not panic as expected d_must_fail\n");
}

TEST_F(LogFileTest, TimesAndTimeFailures) {
    TimeOptions limits;
    limits.enforce_time_limits = true;
    // Both thresholds are zero, so even a case with an empty body goes over its time limit.
    limits.integration = TimeThreshold{milliseconds(0), milliseconds(0)};
    RunOptions options;
    options.logfile = path_;
    options.time_options = limits;
    RecordingFormatter formatter;
    EXPECT_FALSE(run_on_console(options, {make_test("timed")}, formatter, workers(1)));
    const std::string log = read_log();
    // The measured time varies, so the pattern fixes only its form: seconds with exactly three
    // decimals, as in <0.001s>.
    EXPECT_TRUE(
        testing::TextPattern("failed \\(time limit exceeded\\) timed <[0-9]+\\.[0-9]{3}s>\n")
            .matches(log))
        << log;
    ASSERT_EQ(formatter.final_state.results.size(), 1u);
    EXPECT_EQ(formatter.final_state.results[0].result.kind, TestResult::Kind::time_failed);
}

TEST_F(LogFileTest, UnopenableLogIsAnOutputError) {
    RunOptions options;
    // Nothing creates path_ in this test, so its subdirectory does not exist and the log cannot be
    // opened.
    options.logfile = path_ / "missing-directory" / "log.txt";
    RecordingFormatter formatter;
    EXPECT_THROW(run_on_console(options, mixed_catalogue(), formatter, workers(1)),
                 format::OutputError);
    // No event at all, not even the run start: the log is opened before anything is reported.
    EXPECT_TRUE(formatter.events.empty());
}

TEST(WorkerCount, OptionThenVariableThenProcessors) {
    RunOptions with_option;
    with_option.test_threads = 3;
    const struct Case {
        RunOptions options;
        std::optional<std::string> variable;
        std::size_t workers;
    } cases[] = {
        {with_option, "not a number", 3},
        {RunOptions{}, "4", 4},
        {RunOptions{}, "+2", 2},
        {RunOptions{}, std::nullopt, platform::processor_count()},
    };
    for (const Case& c : cases) {
        const auto workers = worker_count(c.options, c.variable);
        ASSERT_TRUE(std::holds_alternative<std::size_t>(workers)) << c.variable.value_or("unset");
        EXPECT_EQ(std::get<std::size_t>(workers), c.workers);
    }
}

// A variable that is not a positive number is an error that names the place which found it.
TEST(WorkerCount, MalformedVariableIsAnEnvironmentError) {
    // "0" and "+0" are numbers but not positive; the last value is 2^64, one more than 64 bits can
    // hold.
    for (const char* value : {"0", "+0", "", "two", "-1", "18446744073709551616"}) {
        const auto workers = worker_count(RunOptions{}, std::string(value));
        const auto* error = std::get_if<EnvironmentError>(&workers);
        ASSERT_NE(error, nullptr) << value;
        EXPECT_EQ(error->message, "NATIVE_VESK_TEST_THREADS is `" + std::string(value) +
                                      "`, should be a positive integer.");
        // The location must lie in the source that read the variable, not in this caller.
        EXPECT_STREQ(error->where.file_name(), "runner/console_run.cpp");
    }
}

}  // namespace
}  // namespace runner
