// POSIX: a run that an interrupt signal cuts short. The JUnit document is completed with exactly
// the tests reported before the signal and satisfies the schema; the pretty report stands as it
// was, each line whole, and standard error says what happened. The suite still ends by the
// signal.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "runner/testing/text_pattern.h"
#include "selftest/started_suite_posix.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

using runner::testing::TextPattern;

struct Interrupt {
    int signal;
    std::chrono::milliseconds after;
};

void PrintTo(const Interrupt& interrupt, std::ostream* out) {
    *out << sigabbrev_np(interrupt.signal) << " after " << interrupt.after.count() << " ms";
}

std::string test_name(const testing::TestParamInfo<Interrupt>& info) {
    return std::string(sigabbrev_np(info.param.signal)) + "_after_" +
           std::to_string(info.param.after.count()) + "ms";
}

std::string signal_name(int signal) {
    return "SIG" + std::string(sigabbrev_np(signal));
}

const std::string k_cleaned_up = "the tools were ended and the homes of unfinished tests removed\n";

// Starts a run of the whole catalogue on one worker, interrupts it and returns how it ended. Its
// tool is slowed (SCENARIO=slow), so that the run lasts well over 5 s however fast the machine.
SuiteEnd interrupted_run(const Interrupt& interrupt, const TempDir& tmpdir,
                         std::vector<std::string> args) {
    StartedSuite suite(NATIVE_VESK_SCENARIOS,
                       SuiteStart{std::move(args),
                                  tmpdir.path(),
                                  {{"NATIVE_VESK_UNSTABLE", "1"}, {"SCENARIO", "slow"}},
                                  {},
                                  {}});
    std::this_thread::sleep_for(interrupt.after);
    EXPECT_EQ(::kill(suite.pid(), interrupt.signal), 0);
    const SuiteEnd end = suite.finish();
    EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == interrupt.signal)
        << "status " << end.status << "\n"
        << end.errors;
    return end;
}

class InterruptedJunitRun : public testing::TestWithParam<Interrupt> {};

TEST_P(InterruptedJunitRun, CompletesTheDocumentWithTheTestsReportedSoFar) {
    const TempDir tmpdir;
    const TempDir logdir;
    const std::filesystem::path log = logdir.path() / "log";
    const SuiteEnd end = interrupted_run(GetParam(), tmpdir,
                                         {"-Z", "unstable-options", "--format", "junit",
                                          "--test-threads", "1", "--logfile", log.string()});

    // The log file has a line for each test reported to the formatter, in the same order.
    std::vector<std::string> logged;
    for (const std::vector<std::string>& match :
         TextPattern("(?:^|\n)ok ([a-z_]+)").search_all(platform::read_file(log))) {
        logged.push_back(match[1]);
    }
    std::vector<std::string> in_document;
    for (const std::vector<std::string>& match :
         TextPattern(R"re(<testcase classname="integration" name="([a-z_]+)" time="0"/>)re")
             .search_all(end.report)) {
        in_document.push_back(match[1]);
    }
    EXPECT_EQ(in_document, logged) << end.report;
    EXPECT_EQ(end.errors, "warning: `--logfile` is deprecated\nrun interrupted by " +
                              signal_name(GetParam().signal) + " after " +
                              std::to_string(logged.size()) + " of 22 selected tests finished; " +
                              k_cleaned_up);

    platform::Command xmllint(XMLLINT_EXE);
    xmllint.arg("--noout").arg("--schema").arg(JUNIT_SCHEMA).arg("-");
    const platform::Output check =
        platform::run(xmllint, end.report, std::chrono::milliseconds(60000));
    EXPECT_EQ(check.exit_code, 0) << check.stderr_bytes << "\n" << end.report;
    EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedJunitRun,
                         testing::Values(Interrupt{SIGTERM, std::chrono::milliseconds(1000)},
                                         Interrupt{SIGTERM, std::chrono::milliseconds(3000)},
                                         Interrupt{SIGTERM, std::chrono::milliseconds(5000)},
                                         Interrupt{SIGINT, std::chrono::milliseconds(1000)},
                                         Interrupt{SIGINT, std::chrono::milliseconds(3000)},
                                         Interrupt{SIGINT, std::chrono::milliseconds(5000)},
                                         Interrupt{SIGHUP, std::chrono::milliseconds(1000)},
                                         Interrupt{SIGHUP, std::chrono::milliseconds(3000)},
                                         Interrupt{SIGHUP, std::chrono::milliseconds(5000)}),
                         test_name);

class InterruptedPrettyRun : public testing::TestWithParam<Interrupt> {};

// The report is the run start and the test lines, the last one ended where its result would have
// stood; standard error holds the interrupt line alone.
TEST_P(InterruptedPrettyRun, EndsWithTheInterruptLineOnStandardError) {
    const TempDir tmpdir;
    const SuiteEnd end = interrupted_run(GetParam(), tmpdir, {"--test-threads", "1"});
    EXPECT_TRUE(TextPattern("^\nrunning 22 tests\n(test [a-z_]+ \\.\\.\\. ok\n)*"
                            "(test [a-z_]+ \\.\\.\\. \n)?$")
                    .search(end.report))
        << end.report;
    const std::size_t finished = TextPattern(" ok\n").search_all(end.report).size();
    EXPECT_EQ(end.errors, "run interrupted by " + signal_name(GetParam().signal) + " after " +
                              std::to_string(finished) + " of 22 selected tests finished; " +
                              k_cleaned_up);
    EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedPrettyRun,
                         testing::Values(Interrupt{SIGTERM, std::chrono::milliseconds(1000)},
                                         Interrupt{SIGINT, std::chrono::milliseconds(3000)},
                                         Interrupt{SIGHUP, std::chrono::milliseconds(5000)}),
                         test_name);

std::string json_run_start() {
    return R"({ "type": "suite", "event": "started", "test_count": 22 })"
           "\n";
}

std::string json_test_started(std::string_view name) {
    return R"({ "type": "test", "event": "started", "name": ")" + std::string(name) + "\" }\n";
}

const std::string k_interrupted_at_start =
    "run interrupted by SIGTERM after 0 of 22 selected tests finished; " + k_cleaned_up;

// Three workers whose tools hang: the first three cases wait for their tools until the interrupt
// ends them.
SuiteStart hanging_tools(const TempDir& tmpdir, std::vector<std::string> format_options) {
    std::vector<std::string> args = {"-Z", "unstable-options", "--test-threads", "3"};
    args.insert(args.end(), format_options.begin(), format_options.end());
    return SuiteStart{std::move(args),
                      tmpdir.path(),
                      {{"NATIVE_VESK_UNSTABLE", "1"}, {"SCENARIO", "hang"}},
                      {},
                      {}};
}

struct UnreadReport {
    const char* name;
    // Whether the report's reader reads on once the tools are gone, or never again.
    bool reads_on;
    std::string report;
    std::string errors;
};

void PrintTo(const UnreadReport& row, std::ostream* out) {
    *out << row.name;
}

class InterruptWithUnreadReport : public testing::TestWithParam<UnreadReport> {};

// The report's reader has stopped reading (a pager on its first page), and the start of the third
// case waits for room in the pipe while the first two wait for their tools. The interrupt ends the
// tools and removes the homes at once, then completes the report as far as the reader takes it,
// and waits only so long for one that takes nothing: the line that did not fit is then never
// written, and standard error says the report is incomplete.
TEST_P(InterruptWithUnreadReport, EndsTheToolsAtOnceAndCompletesWhatTheReaderTakes) {
    const UnreadReport& row = GetParam();
    const TempDir tmpdir;
    SuiteStart start = hanging_tools(tmpdir, {"--format", "json"});
    start.report_room = json_run_start().size() +
                        json_test_started("deferred_send_does_not_wake_idle_poll").size() +
                        json_test_started("native_cleanup_session_empty").size();
    StartedSuite suite(NATIVE_VESK_SCENARIOS, start);
    ASSERT_TRUE(eventually([&] { return processes_left(tmpdir.path()) >= 2; }))
        << processes_left(tmpdir.path()) << " processes";
    ASSERT_EQ(::kill(suite.pid(), SIGTERM), 0);
    EXPECT_TRUE(eventually([&] {
        return processes_left(tmpdir.path()) == 0 && tmpdir.entries().empty();
    })) << processes_left(tmpdir.path())
        << " processes left";
    if (!row.reads_on) {
        EXPECT_FALSE(suite.has_ended()) << "did not wait for the reader at all";
        EXPECT_TRUE(eventually([&] { return suite.has_ended(); }));
    }
    const SuiteEnd end = suite.finish();
    EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGTERM)
        << "status " << end.status;
    EXPECT_EQ(end.report, row.report);
    EXPECT_EQ(end.errors, row.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, InterruptWithUnreadReport,
    testing::Values(
        UnreadReport{"reads_on", true,
                     json_run_start() + json_test_started("deferred_send_does_not_wake_idle_poll") +
                         json_test_started("native_cleanup_session_empty") +
                         json_test_started("native_deliver"),
                     k_interrupted_at_start},
        UnreadReport{"never_reads", false,
                     json_run_start() + json_test_started("deferred_send_does_not_wake_idle_poll") +
                         json_test_started("native_cleanup_session_empty"),
                     "run interrupted by SIGTERM after 0 of 22 selected tests finished; the "
                     "tools were ended and the homes of unfinished tests removed; the report "
                     "could not be completed: standard output was not read within 5 s\n"}),
    [](const testing::TestParamInfo<UnreadReport>& info) { return std::string(info.param.name); });

struct UncapturedFormat {
    const char* name;
    std::vector<std::string> options;
    std::string report;
};

void PrintTo(const UncapturedFormat& row, std::ostream* out) {
    *out << row.name;
}

// Whether a home in `tmpdir` has been filled by its tool.
bool home_filled(const TempDir& tmpdir) {
    for (const std::string& home : tmpdir.entries()) {
        if (std::filesystem::exists(tmpdir.path() / home / ".kvr/filled")) {
            return true;
        }
    }
    return false;
}

class InterruptWithCaptureOff : public testing::TestWithParam<UncapturedFormat> {};

// Ending its tool makes the running case fail; with capture off, no failure of its reaches the
// console: standard error holds the interrupt line alone. The tool has filled its home with
// thousands of files, so the interrupt's clean-up takes a while after the tool has ended, time
// enough for a failure to be printed.
TEST_P(InterruptWithCaptureOff, PrintsNoFailureOfTheCaseItEnded) {
    const TempDir tmpdir;
    std::vector<std::string> args = GetParam().options;
    args.insert(args.end(), {"-Z", "unstable-options", "--nocapture", "--test-threads", "1",
                             "--exact", "native_setup"});
    StartedSuite suite(NATIVE_VESK_SCENARIOS, SuiteStart{std::move(args),
                                                         tmpdir.path(),
                                                         {{"NATIVE_VESK_UNSTABLE", "1"},
                                                          {"NATIVE_VESK_TOOL_TIMEOUT", "0"},
                                                          {"SCENARIO", "setup_fills_home"}},
                                                         {},
                                                         {}});
    // Thousands of files take their time on a loaded machine: the wait is for the tool, not a
    // measure of its speed.
    ASSERT_TRUE(eventually([&] { return home_filled(tmpdir); }, std::chrono::seconds(120)));
    ASSERT_EQ(::kill(suite.pid(), SIGTERM), 0);
    const SuiteEnd end = suite.finish();
    EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGTERM)
        << "status " << end.status;
    EXPECT_EQ(end.report, GetParam().report);
    EXPECT_EQ(end.errors,
              "run interrupted by SIGTERM after 0 of 1 selected test finished; " + k_cleaned_up);
    EXPECT_TRUE(eventually([&] { return processes_left(tmpdir.path()) == 0; }));
    EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Formats, InterruptWithCaptureOff,
    testing::Values(UncapturedFormat{"pretty", {}, "\nrunning 1 test\ntest native_setup ... \n"},
                    UncapturedFormat{"json",
                                     {"--format", "json"},
                                     R"({ "type": "suite", "event": "started", "test_count": 1 })"
                                     "\n" +
                                         json_test_started("native_setup")}),
    [](const testing::TestParamInfo<UncapturedFormat>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace selftest
