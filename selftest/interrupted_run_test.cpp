// POSIX: a run that an interrupt signal cuts short. The JUnit document is completed with exactly
// the tests reported before the signal and satisfies the schema; the pretty report stands as it
// was, each line whole, and standard error says what happened. The suite still ends by the
// signal.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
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

}  // namespace
}  // namespace selftest
