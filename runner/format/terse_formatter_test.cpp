/*
 * Runs the compact formatter through whole event sequences and compares everything it wrote with
 * the expected report. RunDriver feeds the events and holds the run state, and RecordingOutput
 * collects the text, showing colour changes as tags when built with true. The cases concentrate on
 * when a line of short results is closed, what the progress mark counts, and which sections follow
 * the last result.
 */
#include "runner/format/terse_formatter.h"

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

// The leading newline does double duty: it ends the unfinished line of 13 dots, which gets no
// progress mark of its own.
const char* const k_ok_summary =
    "\ntest result: ok. 100 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished "
    "in 1.23s\n\n";

// 87 results fill a line, then the progress mark; the summary starts on a line of its own.
TEST(TerseFormatter, HundredPassing) {
    RecordingOutput out;
    // The first option is colour, off here, so the dots are recorded without tags.
    TerseFormatter formatter(out, ReportOptions{false, true, false, std::nullopt});
    RunDriver run(formatter);
    run.start(100);
    for (int i = 0; i < 100; ++i) {
        run.run(test("t" + std::to_string(i)), outcome(Kind::ok));
    }
    run.finish();
    EXPECT_EQ(out.text, "\nrunning 100 tests\n" + std::string(87, '.') + " 87/100\n" +
                            std::string(13, '.') + k_ok_summary);
}

// A failure closes the current line with the progress mark; the first result needs none.
TEST(TerseFormatter, FailureLines) {
    // The first failure comes at column 0 and needs no mark. Five short results then bring the
    // count to 6, which native_m prints before its own line. That mark empties the column, so
    // native_t follows directly. It is counted among the 3 failed but is missing from both
    // failures lists, as its kind is time_failed.
    const std::string expected =
        "\nrunning 22 tests\n"
        "first --- <red>FAILED<reset>\n"
        "<green>.<reset><green>.<reset><yellow>i<reset><green>.<reset><green>.<reset> 6/22\n"
        "native_m --- <red>FAILED<reset>\n"
        "native_t --- <red>FAILED<reset>\n"
        "<green>.<reset>"
        "\nfailures:\n"
        "\n---- first stdout ----\nboom\n"
        "---- native_m stdout ----\nnote: panicked after reporting success\n"
        "\nfailures:\n"
        "    first\n"
        "    native_m\n"
        "\ntest result: <red>FAILED<reset>. 5 passed; 3 failed; 1 ignored; 0 measured; 0 filtered "
        "out; finished in 1.23s\n\n";
    RecordingOutput out(true);
    TerseFormatter formatter(out, ReportOptions{true, false, false, std::nullopt});
    RunDriver run(formatter);
    run.start(22);
    run.run(test("first"), outcome(Kind::failed), "boom");
    for (int i = 0; i < 5; ++i) {
        // The third of the five is the ignored one, which gives the yellow mark in the middle; the
        // other four and "last" make up the 5 passed.
        run.run(i == 2 ? ignored_test("ign", std::nullopt) : test("ok" + std::to_string(i)),
                i == 2 ? outcome(Kind::ignored) : outcome(Kind::ok));
    }
    run.run(test("native_m"), outcome(Kind::failed_msg, "panicked after reporting success"));
    run.run(test("native_t"), outcome(Kind::time_failed), "", 2s);
    run.run(test("last"), outcome(Kind::ok));
    run.finish();
    EXPECT_EQ(out.text, expected);
}

// The mark counts every result, failures included, and a timeout lands mid-line.
TEST(TerseFormatter, MarkCountsFailuresAndTimeoutStaysInLine) {
    RecordingOutput out;
    TerseFormatter formatter(out, ReportOptions{false, true, false, std::nullopt});
    RunDriver run(formatter);
    run.start(100);
    run.complete(test("f"), outcome(Kind::failed));
    run.complete(test("a"), outcome(Kind::ok));
    // The timeout line ends in a newline, but the formatter's column stays at 1.
    formatter.write_timeout(test("slow"));
    // With the dot from "a" already in column 1, 86 more fill the line. The count is then 88
    // because "f" is included, and the 87th dot of this loop opens the next line.
    for (int i = 0; i < 87; ++i) {
        run.complete(test("t"), outcome(Kind::ok));
    }
    EXPECT_EQ(out.text,
              "\nrunning 100 tests\n"
              "f --- FAILED\n"
              ".test slow has been running for over 60 seconds\n" +
                  std::string(86, '.') + " 88/100\n.");
}

// Only time-limit failures: the failures headings appear with no names under them.
TEST(TerseFormatter, TimeLimitFailuresOnly) {
    RecordingOutput out;
    TerseFormatter formatter(out, ReportOptions{false, true, false, std::nullopt});
    RunDriver run(formatter);
    run.start(1);
    // The captured "out" must not show up in the report: time_failed entries are not passed to the
    // failures section, though the run as a whole has failed.
    run.complete(test("slow"), outcome(Kind::time_failed), "out\n", 3s);
    run.finish();
    EXPECT_EQ(out.text,
              "\nrunning 1 test\n"
              "slow --- FAILED\n"
              "\nfailures:\n"
              "\nfailures:\n"
              "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 1.23s\n\n");
}

// The ignore message trails the summary only for a run of exactly one ignored test.
TEST(TerseFormatter, IgnoreMessageTrailer) {
    struct Case {
        std::vector<TestDescriptor> tests;
        const char* trailer;
    };
    // Each row after the first takes away one condition: the second has no message, and the third
    // has a message but two tests in the run.
    const Case cases[] = {
        {{ignored_test("native_x", "needs a network")},
         "test: native_x, ignore_message: needs a network\n\n"},
        {{ignored_test("native_x", std::nullopt)}, ""},
        {{ignored_test("native_x", "needs a network"), test("native_y")}, ""},
    };
    for (const Case& c : cases) {
        RecordingOutput out;
        TerseFormatter formatter(out, ReportOptions{});
        RunDriver run(formatter);
        run.start(c.tests.size());
        for (const TestDescriptor& desc : c.tests) {
            run.run(desc, outcome(desc.ignore ? Kind::ignored : Kind::ok));
        }
        run.finish();
        const std::string summary_end = "finished in 1.23s\n\n";
        // Stops the test if the summary is missing; otherwise adding to npos below would wrap
        // round to a small offset and compare unrelated text.
        ASSERT_NE(out.text.find(summary_end), std::string::npos);
        EXPECT_EQ(out.text.substr(out.text.find(summary_end) + summary_end.size()), c.trailer);
    }
}

TEST(TerseFormatter, ShowOutputWithoutSuccesses) {
    RecordingOutput out;
    TerseFormatter formatter(out, ReportOptions{false, false, true, std::nullopt});
    // The 22 comes back as the filtered out count in the summary.
    RunDriver run(formatter, 22);
    run.start(0);
    // Zero time still prints both decimals, "0.00s".
    run.finish(0ms);
    EXPECT_EQ(out.text,
              "\nrunning 0 tests\n"
              "\nsuccesses:\n"
              "\nsuccesses:\n"
              "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 22 filtered out; "
              "finished in 0.00s\n\n");
}

TEST(TerseFormatter, ListingHasNoTotals) {
    RecordingOutput out;
    TerseFormatter formatter(out, ReportOptions{});
    formatter.write_discovery_start();
    formatter.write_test_discovered(test("native_a"), "test");
    formatter.write_test_discovered(test("native_b"), "test");
    // The totals passed here leave no trace, since this formatter's discovery start and finish do
    // nothing.
    formatter.write_discovery_finish(2, 0, 0);
    EXPECT_EQ(out.text, "native_a: test\nnative_b: test\n");
}

// An interrupt closes a line of short results with its progress mark; after a whole line it
// writes nothing.
TEST(TerseFormatter, InterruptEndsTheLineOfShortResults) {
    // In the last row the failure has already closed the line with 1/5 and left the column at 0,
    // so the interrupt adds nothing. In the second row no result has come yet, and a mark of 0/5
    // would be wrong.
    const struct {
        int passed;
        bool failure;
        const char* expected;
    } cases[] = {
        {2, false, "\nrunning 5 tests\n.. 2/5\n"},
        {0, false, "\nrunning 5 tests\n"},
        {1, true, "\nrunning 5 tests\n. 1/5\nf --- FAILED\n"},
    };
    for (const auto& c : cases) {
        RecordingOutput out;
        TerseFormatter formatter(out, ReportOptions{false, true, false, std::nullopt});
        RunDriver run(formatter);
        run.start(5);
        for (int i = 0; i < c.passed; ++i) {
            run.run(test("t" + std::to_string(i)), outcome(Kind::ok));
        }
        if (c.failure) {
            run.run(test("f"), outcome(Kind::failed));
        }
        // Called in place of finish, so the expected text has no sections and no summary.
        formatter.write_interrupted(run.state);
        EXPECT_EQ(out.text, c.expected) << c.passed << c.failure;
    }
}

}  // namespace
}  // namespace runner::format
