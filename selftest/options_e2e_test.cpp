// The built suite reading its command line: what reaches each stream and the exit status.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "runner/help_text.h"
#include "runner/testing/suite_command.h"
#include "runner/testing/text_pattern.h"

namespace {

using runner::testing::TextPattern;

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs the suite with none of the variables that it reads, except those in `env`.
platform::Output run_suite(const std::vector<std::string>& args, const Env& env = {}) {
    platform::Command command = runner::testing::clean_suite_command(NATIVE_VESK_EXE);
    for (const auto& [name, value] : env) {
        command.env(name, value);
    }
    for (const std::string& arg : args) {
        command.arg(arg);
    }
    return platform::run(command, std::nullopt, std::chrono::minutes(2));
}

// A rejected command line: one error line on standard error, nothing else, status 101.
TEST(OptionsEndToEnd, RejectedCommandLine) {
    const struct Case {
        std::vector<std::string> args;
        Env env;
        std::string errors;
    } cases[] = {
        {{"--help", "--bogus"}, {}, "error: Unrecognized option: 'bogus'\n"},
        {{"--test-threads", "--list"},
         {},
         "error: argument for --test-threads must be a number > 0 (error: invalid digit found in "
         "string)\n"},
        {{"-Z", "unstable-options", "--shuffle"},
         {},
         "error: the option `Z` is only accepted on the development channel; set "
         "NATIVE_VESK_UNSTABLE to enable it\n"},
        {{"--format", "json"},
         {{"NATIVE_VESK_UNSTABLE", "1"}},
         "error: The \"json\" format is only accepted on the development channel with -Z "
         "unstable-options (which needs NATIVE_VESK_UNSTABLE set)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errors);
        const platform::Output out = run_suite(c.args, c.env);
        EXPECT_EQ(out.exit_code, 101);
        EXPECT_EQ(out.stdout_bytes, "");
        EXPECT_EQ(out.stderr_bytes, c.errors);
    }
}

// Help wins over every check after the syntax and ends the run with status 0.
TEST(OptionsEndToEnd, HelpOnStandardOutput) {
    const platform::Output out = run_suite({"native", "-h", "--color", "sometimes"});
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.stdout_bytes, runner::help_text(NATIVE_VESK_EXE));
    EXPECT_EQ(out.stderr_bytes, "");
}

// Help and listings need no setting of a run: a malformed one stops only a run.
TEST(OptionsEndToEnd, HelpAndListingDoNotReadTheSettingsOfARun) {
    const Env malformed{{"NATIVE_VESK_TOOL_TIMEOUT", "soon"}, {"NATIVE_VESK_TEST_THREADS", "0"}};
    const platform::Output help = run_suite({"--help"}, malformed);
    EXPECT_EQ(help.exit_code, 0) << help.stderr_bytes;
    EXPECT_EQ(help.stdout_bytes, runner::help_text(NATIVE_VESK_EXE));
    const platform::Output listing =
        run_suite({"--list", "--format", "terse", "native_setup"}, malformed);
    EXPECT_EQ(listing.exit_code, 0) << listing.stderr_bytes;
    EXPECT_EQ(listing.stdout_bytes, "native_setup: test\n");
    EXPECT_EQ(listing.stderr_bytes, "");
}

// A malformed environment value stops run control with the main thread's failure report, which
// names the place that found the value.
TEST(OptionsEndToEnd, MalformedVariableStopsTheRun) {
    const struct Case {
        std::vector<std::string> args;
        Env env;
        std::string report;  // a pattern
    } cases[] = {
        {{"-Z", "unstable-options", "--report-time"},
         {{"NATIVE_VESK_UNSTABLE", "1"}, {"NATIVE_VESK_TIME_INTEGRATION", "500"}},
         "\nthread 'main' \\(1\\) panicked at runner/options\\.cpp:[0-9]+:[0-9]+:\n"
         "Duration variable NATIVE_VESK_TIME_INTEGRATION expected to have 2 numbers separated by "
         "comma, but got 500\n"},
        {{"-Z", "unstable-options"},
         {{"NATIVE_VESK_UNSTABLE", "1"}, {"NATIVE_VESK_SHUFFLE_SEED", "x"}},
         "\nthread 'main' \\(1\\) panicked at runner/options\\.cpp:[0-9]+:[0-9]+:\n"
         "NATIVE_VESK_SHUFFLE_SEED is `x`, should be a number.\n"},
        {{"no_such_case"},
         {{"NATIVE_VESK_TEST_THREADS", "0"}},
         "\nthread 'main' \\(1\\) panicked at runner/console_run\\.cpp:[0-9]+:[0-9]+:\n"
         "NATIVE_VESK_TEST_THREADS is `0`, should be a positive integer.\n"},
    };
    for (const Case& c : cases) {
        const platform::Output out = run_suite(c.args, c.env);
        EXPECT_EQ(out.exit_code, 101);
        EXPECT_EQ(out.stdout_bytes, "");
        EXPECT_TRUE(TextPattern(c.report +
                                "note: run with `NATIVE_VESK_BACKTRACE=1` environment variable to "
                                "display a backtrace\n")
                        .matches(out.stderr_bytes))
            << out.stderr_bytes;
    }
}

// The deprecation warning comes first, without a line feed of its own; the run goes on.
TEST(OptionsEndToEnd, LogfileWarningBeforeTheRun) {
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() /
        ("options_e2e_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         ".log");
    const platform::Output out = run_suite({"--logfile", log.string(), "no_such_case"});
    std::error_code ignored;
    const bool written = std::filesystem::exists(log, ignored);
    std::filesystem::remove(log, ignored);
    EXPECT_EQ(out.exit_code, 0) << out.stderr_bytes;
    EXPECT_TRUE(
        out.stdout_bytes.starts_with("warning: `--logfile` is deprecated\nrunning 0 tests\n"))
        << out.stdout_bytes;
    EXPECT_TRUE(written);
}

}  // namespace
