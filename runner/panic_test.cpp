/*
 * Checks the report text, the exit of run control and the quoting of texts. The two death tests
 * work in a child process, because the hint is given once per process and stop_run_control does
 * not return; the quoting test is a plain table.
 */
#include "runner/panic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "runner/raised_failure.h"

namespace runner {
namespace {

const char* const k_hint =
    "note: run with `NATIVE_VESK_BACKTRACE=1` environment variable to display a backtrace\n";

// The hint belongs to the first report of a process, so this runs in a fresh one.
TEST(PanicDeathTest, HintOnlyOnFirstReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The parent sees only exit status and standard error, so the child compares the strings
    // itself and turns the result into 0 or 1.
    EXPECT_EXIT(
        {
            const std::string first = failure_report("native_setup", 7, "tests/native_vesk.cpp", 81,
                                                     5, "assertion failed: ready");
            const std::string second = failure_report("other", 8, "a.cpp", 1, 2, "two\nlines");
            const std::string expected_first =
                "\nthread 'native_setup' (7) panicked at tests/native_vesk.cpp:81:5:\n"
                "assertion failed: ready\n" +
                std::string(k_hint);
            const std::string expected_second =
                "\nthread 'other' (8) panicked at a.cpp:1:2:\ntwo\nlines\n";
            std::cerr << first << second;
            std::exit(first == expected_first && second == expected_second ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Run control stops with the main thread's report on standard error and status 101.
TEST(PanicDeathTest, StopRunControlReportsMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Anchored at both ends, so extra output on standard error fails the test too. Line and column
    // stay open, as they move with edits here.
    EXPECT_EXIT(stop_run_control("run control cannot go on"), ::testing::ExitedWithCode(101),
                "^\nthread 'main' \\(1\\) panicked at runner/panic_test.cpp:[0-9]+:[0-9]+:\n"
                "run control cannot go on\nnote: run with `NATIVE_VESK_BACKTRACE=1` "
                "environment variable to display a backtrace\n$");
}

TEST(DebugQuote, EscapesLikeASourceLiteral) {
    // The nul entry passes its length of 8, as construction from the bare literal would stop at
    // the zero byte after three characters.
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"say \"hi\"\\", R"("say \"hi\"\\")"},
        {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
        {std::string("nul\0esc\x1b", 8), R"("nul\0esc\u{1b}")"},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(debug_quote(c.text), c.quoted);
    }
}

}  // namespace
}  // namespace runner
