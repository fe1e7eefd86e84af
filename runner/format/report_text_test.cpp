/*
 * Checks the text helpers on their own, without a formatter or a run. Number formats and line
 * heads are compared with literal strings, while ReportWriter is driven through small local Output
 * and Terminal classes that refuse the colour or fail the write and count the resets that reach
 * them.
 */
#include "runner/format/report_text.h"

#include <gtest/gtest.h>

#include "runner/testing/report_fixture.h"

namespace runner::format {
namespace {

using namespace std::chrono_literals;
using testing::test;

// Fixed decimals round half up and never switch to another notation.
TEST(FormatSecondsFixed, RoundsToTheAskedDecimals) {
    struct Case {
        std::chrono::nanoseconds duration;
        int decimals;
        const char* expected;
    };
    // Several rows sit on a rounding edge: 5ms with 2 decimals is exactly half a step and goes up
    // to "0.01", while 4999999ns stays at "0.00". 999500000ns rounds to 1000 steps of a
    // millisecond and so carries into the seconds. The last row loses its sign because it rounds
    // to zero.
    const Case cases[] = {
        {0ns, 3, "0.000"},       {0ns, 2, "0.00"},        {1234567ns, 3, "0.001"},
        {1500000ns, 3, "0.002"}, {1499999ns, 3, "0.001"}, {999500000ns, 3, "1.000"},
        {5ms, 2, "0.01"},        {4999999ns, 2, "0.00"},  {61234ms, 2, "61.23"},
        {3600s, 3, "3600.000"},  {1ns, 9, "0.000000001"}, {1500ms, 0, "2"},
        {-1500ms, 3, "-1.500"},  {-1ns, 3, "0.000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_seconds_fixed(c.duration, c.decimals), c.expected)
            << c.duration.count() << " ns, " << c.decimals << " decimals";
    }
    // Ten is the first value above the accepted range; 9 decimals already show single nanoseconds.
    EXPECT_THROW(format_seconds_fixed(1s, 10), std::invalid_argument);
}

TEST(Plural, OnlyOneIsSingular) {
    EXPECT_EQ(plural(0, "benchmark"), "0 benchmarks");
    EXPECT_EQ(plural(1, "test"), "1 test");
    EXPECT_EQ(plural(22, "test"), "22 tests");
}

// The mode follows the first flag that applies; an ignored test has none.
TEST(TestLineHead, ModeByPrecedence) {
    struct Case {
        bool ignore;
        ShouldPanic::Kind should_panic;
        bool compile_fail;
        bool no_run;
        const char* expected;
    };
    using enum ShouldPanic::Kind;
    // Rows with several flags set prove the order: should panic wins over compile fail, which wins
    // over compile, and ignore silences them all.
    const Case cases[] = {
        {false, no, false, false, "test t ... "},
        {false, yes, true, true, "test t - should panic ... "},
        {false, yes_with_message, false, false, "test t - should panic ... "},
        {false, no, true, true, "test t - compile fail ... "},
        {false, no, false, true, "test t - compile ... "},
        {true, yes, true, true, "test t ... "},
    };
    for (const Case& c : cases) {
        TestDescriptor desc = test("t");
        desc.ignore = c.ignore;
        desc.should_panic.kind = c.should_panic;
        desc.compile_fail = c.compile_fail;
        desc.no_run = c.no_run;
        EXPECT_EQ(test_line_head(desc), c.expected);
    }
}

// A terminal that cannot set the colour gets no reset either.
TEST(ReportWriter, RefusingTerminalWritesPlain) {
    class Refusing final : public Terminal {
      public:
        bool set_foreground(Color) override { return false; }
        bool reset() override {
            ++resets;
            return true;
        }
        int resets = 0;
    };
    class Out final : public Output {
      public:
        void write(std::string_view bytes) override { text += bytes; }
        Terminal* terminal() override { return &terminal_; }
        std::string text;
        Refusing terminal_;
    } out;
    // Colour is asked for here, so only the terminal's refusal can lead to the plain write.
    ReportWriter writer(out, true);
    writer.colored("ok", Color::green);
    EXPECT_EQ(out.text, "ok");
    EXPECT_EQ(out.terminal_.resets, 0);
}

// The colour is reset even when the coloured text cannot be written.
TEST(ReportWriter, ResetsAfterFailedWrite) {
    class Failing final : public Output {
      public:
        // Throws after the colour has been set, which is the moment when a missing reset would
        // leave the terminal coloured.
        void write(std::string_view) override {
            throw OutputError(std::make_error_code(std::errc::broken_pipe));
        }
        Terminal* terminal() override { return &terminal_; }
        class Counting final : public Terminal {
          public:
            bool set_foreground(Color) override { return true; }
            bool reset() override {
                ++resets;
                return true;
            }
            int resets = 0;
        } terminal_;
    } out;
    ReportWriter writer(out, true);
    // The write error must still reach the caller after the reset.
    EXPECT_THROW(writer.colored("FAILED", Color::red), OutputError);
    EXPECT_EQ(out.terminal_.resets, 1);
}

}  // namespace
}  // namespace runner::format
