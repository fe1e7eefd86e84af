#include "runner/format/pretty_formatter.h"

#include <gtest/gtest.h>

#include "runner/testing/report_fixture.h"

namespace runner::format {
namespace {

using namespace std::chrono_literals;
using testing::ignored_test;
using testing::outcome;
using testing::RecordingOutput;
using testing::RunDriver;
using testing::test;
using Kind = TestResult::Kind;

// Only reporting is switched on; the limits keep their defaults, and the expected colours below
// depend on those, such as 500 ms and 1 s for integration tests.
TimeOptions reported_times() {
    TimeOptions options;
    options.report_times = true;
    return options;
}

// A single-worker run with failures that did and did not print, and an ignore message. The
// colour flag without a terminal, and a terminal without the colour flag, both stay plain.
TEST(PrettyFormatter, SingleWorkerRunWithFailures) {
    // The raw string opens with a line break, which is the blank line the report starts with. The
    // literal is broken in the middle because raw strings do not process escapes: those three
    // bytes are U+FFFD, standing for the invalid byte native_m prints. native_deliver printed
    // nothing, so it has no output block but is still listed, and the names come sorted rather
    // than in run order.
    const char* const expected = R"(
running 5 tests
test native_a ... ok
test native_deliver_no_target ... FAILED
test native_deliver ... FAILED
test native_m ... FAILED
test native_z ... ignored, needs a network

failures:

---- native_deliver_no_target stdout ----
x
---- native_m stdout ----
)"
                                 "\xEF\xBF\xBD"
                                 R"(y
note: panicked after reporting success

failures:
    native_deliver
    native_deliver_no_target
    native_m

test result: FAILED. 1 passed; 3 failed; 1 ignored; 0 measured; 2 filtered out; finished in 1.23s

)";
    for (const bool with_terminal : {false, true}) {
        RecordingOutput out(with_terminal);
        // The options are, in order, colour, several workers, show output and the time options.
        PrettyFormatter formatter(out, ReportOptions{!with_terminal, false, false, std::nullopt});
        // Seven tests in total with five started gives the 2 filtered out in the summary.
        RunDriver run(formatter, 7);
        run.start(5);
        run.run(test("native_a"), outcome(Kind::ok), "passing output is not shown");
        run.run(test("native_deliver_no_target"), outcome(Kind::failed), "x");
        run.run(test("native_deliver"), outcome(Kind::failed));
        run.run(test("native_m"), outcome(Kind::failed_msg, "panicked after reporting success"),
                "\xffy\n");
        run.run(ignored_test("native_z", "needs a network"), outcome(Kind::ignored));
        run.finish();
        EXPECT_EQ(out.text, expected) << "terminal: " << with_terminal;
    }
}

// With several workers the head comes with the result; colours wrap the words and the times
// that reach a threshold; time-limit failures get their own section.
TEST(PrettyFormatter, MultiWorkerRunWithColoursAndTimes) {
    // The timeout line for b comes before any result line, because with several workers a start
    // prints nothing. c failed without output, so the first failures heading is followed straight
    // by the one for the names.
    const char* const expected =
        "\nrunning 5 tests\n"
        "test b has been running for over 60 seconds\n"
        "test a ... <green>ok<reset> <0.200s>\n"
        "test b ... <green>ok<reset><yellow> <0.500s><reset>\n"
        "test c ... <red>FAILED<reset><red> <1.000s><reset>\n"
        "test d ... <red>FAILED (time limit exceeded)<reset><red> <2.500s><reset>\n"
        "test e ... <yellow>ignored<reset>\n"
        "\nfailures:\n"
        "\nfailures:\n"
        "    c\n"
        "\nfailures (time limit exceeded):\n"
        "\n---- d stdout ----\nslow\n\n"
        "\nfailures (time limit exceeded):\n"
        "    d\n"
        "\ntest result: <red>FAILED<reset>. 2 passed; 2 failed; 1 ignored; 0 measured; 0 "
        "filtered out; finished in 3.00s\n\n";
    RecordingOutput out(true);
    PrettyFormatter formatter(out, ReportOptions{true, true, false, reported_times()});
    RunDriver run(formatter);
    run.start(5);
    formatter.write_test_start(test("a"));
    formatter.write_test_start(test("b"));
    formatter.write_timeout(test("b"));
    run.complete(test("a"), outcome(Kind::ok), "", 200ms);
    run.complete(test("b"), outcome(Kind::ok), "", 500ms);
    // c, d and e are never started here; write_result prints their heads by itself.
    run.complete(test("c"), outcome(Kind::failed), "", 1s);
    run.complete(test("d"), outcome(Kind::time_failed), "slow\n", 2500ms);
    run.complete(ignored_test("e", std::nullopt), outcome(Kind::ignored));
    run.finish(3s);
    EXPECT_EQ(out.text, expected);
}

// The time suffix takes the thresholds of the test's kind, and colour only with the flag.
TEST(PrettyFormatter, TimeSuffix) {
    struct Case {
        TestType type;
        std::chrono::nanoseconds time;
        bool use_color;
        const char* expected;
    };
    // Limits are inclusive: one nanosecond under 500 ms stays uncoloured although it rounds to the
    // same 0.500s, and exactly 500 ms turns yellow. With colour off, 5 s is printed plainly
    // despite being past the critical limit. For the unknown type, 60 s reaches the warning limit
    // but not the critical one.
    const Case cases[] = {
        {TestType::integration, 499999999ns, true, "test t ... <green>ok<reset> <0.500s>\n"},
        {TestType::integration, 500ms, true,
         "test t ... <green>ok<reset><yellow> <0.500s><reset>\n"},
        {TestType::integration, 1s, true, "test t ... <green>ok<reset><red> <1.000s><reset>\n"},
        {TestType::integration, 5s, false, "test t ... ok <5.000s>\n"},
        {TestType::unit, 50ms, true, "test t ... <green>ok<reset><yellow> <0.050s><reset>\n"},
        {TestType::unknown, 60s, true, "test t ... <green>ok<reset><yellow> <60.000s><reset>\n"},
    };
    for (const Case& c : cases) {
        RecordingOutput out(true);
        PrettyFormatter formatter(out, ReportOptions{c.use_color, false, false, reported_times()});
        RunDriver run(formatter);
        TestDescriptor desc = test("t");
        desc.test_type = c.type;
        run.run(desc, outcome(Kind::ok), "", c.time);
        EXPECT_EQ(out.text, c.expected) << c.time.count() << " ns";
    }

    // Without time options the 5 s are dropped. The head is missing too, as complete sends no
    // start and a single-worker formatter expects the head to be out already.
    RecordingOutput untimed;
    PrettyFormatter formatter(untimed, ReportOptions{});
    RunDriver(formatter).complete(test("t"), outcome(Kind::ok), "", 5s);
    EXPECT_EQ(untimed.text, "ok\n");
}

TEST(PrettyFormatter, RunStartLine) {
    struct Case {
        std::size_t count;
        std::optional<std::uint64_t> seed;
        const char* expected;
    };
    // The last seed is the largest unsigned 64-bit value and would show as -1 if it were ever
    // treated as signed.
    const Case cases[] = {
        {0, std::nullopt, "\nrunning 0 tests\n"},
        {1, std::nullopt, "\nrunning 1 test\n"},
        {22, 42, "\nrunning 22 tests (shuffle seed: 42)\n"},
        {2, 18446744073709551615ULL, "\nrunning 2 tests (shuffle seed: 18446744073709551615)\n"},
    };
    for (const Case& c : cases) {
        RecordingOutput out;
        PrettyFormatter formatter(out, ReportOptions{});
        formatter.write_run_start(c.count, c.seed);
        EXPECT_EQ(out.text, c.expected);
        // The whole line must leave in one write, leading line break included.
        EXPECT_EQ(out.writes, 1);
    }
}

// Show output writes the successes section even when it is empty.
TEST(PrettyFormatter, ShowOutput) {
    RecordingOutput empty_out;
    PrettyFormatter empty(empty_out, ReportOptions{false, false, true, std::nullopt});
    RunDriver empty_run(empty, 22);
    empty_run.start(0);
    empty_run.finish(0ms);
    // The heading appears twice because the output blocks and the list of names each get one, even
    // with nothing under them.
    EXPECT_EQ(empty_out.text,
              "\nrunning 0 tests\n"
              "\nsuccesses:\n"
              "\nsuccesses:\n"
              "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 22 filtered out; "
              "finished in 0.00s\n\n");

    RecordingOutput out(true);
    PrettyFormatter formatter(out, ReportOptions{true, true, true, std::nullopt});
    RunDriver run(formatter);
    run.start(3);
    run.complete(test("quiet"), outcome(Kind::ok));
    run.complete(test("loud"), outcome(Kind::ok), "hello\n");
    // The figures have to be filled in after outcome builds the result, so a lambda called on the
    // spot does both. A benchmark counts as measured, not passed, and stays out of the successes.
    run.complete(test("bench_x"), [] {
        TestResult result = outcome(Kind::bench);
        result.bench.ns_iter_median = 1200;
        result.bench.ns_iter_spread = 30;
        return result;
    }());
    run.finish(10ms);
    EXPECT_EQ(out.text,
              "\nrunning 3 tests\n"
              "test quiet ... <green>ok<reset>\n"
              "test loud ... <green>ok<reset>\n"
              "test bench_x ... <cyan>bench<reset>: 1200 ns/iter (+/- 30)\n"
              "\nsuccesses:\n"
              "\n---- loud stdout ----\nhello\n\n"
              "\nsuccesses:\n"
              "    loud\n"
              "    quiet\n"
              "\ntest result: <green>ok<reset>. 2 passed; 0 failed; 0 ignored; 1 measured; 0 "
              "filtered out; finished in 0.01s\n\n");
}

TEST(PrettyFormatter, Listing) {
    RecordingOutput out;
    PrettyFormatter formatter(out, ReportOptions{});
    formatter.write_discovery_start();
    formatter.write_test_discovered(test("native_a"), "test");
    formatter.write_test_discovered(test("native_b"), "test");
    formatter.write_discovery_finish(2, 0, 0);
    EXPECT_EQ(out.text, "native_a: test\nnative_b: test\n\n2 tests, 0 benchmarks\n");

    RecordingOutput empty_out;
    PrettyFormatter empty(empty_out, ReportOptions{});
    empty.write_discovery_start();
    empty.write_discovery_finish(0, 0, 0);
    EXPECT_EQ(empty_out.text, "0 tests, 0 benchmarks\n");
}

// An interrupt ends the line of a test whose result will not come, and only such a line: the
// report ends with a whole line either way.
TEST(PrettyFormatter, InterruptEndsAnOpenTestLine) {
    const struct {
        bool multithreaded;
        bool second_started;
        const char* expected;
    } cases[] = {
        {false, true, "\nrunning 3 tests\ntest a ... ok\ntest b ... \n"},
        {false, false, "\nrunning 3 tests\ntest a ... ok\n"},
        {true, true, "\nrunning 3 tests\ntest a ... ok\n"},
    };
    for (const auto& c : cases) {
        RecordingOutput out;
        PrettyFormatter formatter(out, ReportOptions{false, c.multithreaded, false, std::nullopt});
        RunDriver run(formatter);
        run.start(3);
        run.run(test("a"), outcome(Kind::ok));
        // With one worker this leaves the line of b open and the interrupt adds the line break. In
        // the second case the result of a has already closed its line, and with several workers
        // the start printed nothing, so nothing is added.
        if (c.second_started) {
            formatter.write_test_start(test("b"));
        }
        formatter.write_interrupted(run.state);
        EXPECT_EQ(out.text, c.expected) << c.multithreaded << c.second_started;
    }
}

}  // namespace
}  // namespace runner::format
