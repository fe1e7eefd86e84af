// POSIX: every way out of a suite run ends the tools it was running, with whatever they started,
// and removes the homes it made: a tool at its time limit, fail fast, and the interrupt signals,
// also when a second interrupt or the end of the run comes while that clean-up goes on; and the
// end of a run ends the receivers that failed cases left running.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "selftest/started_suite_posix.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

using namespace std::chrono_literals;

void expect_nothing_left(const TempDir& tmpdir) {
    EXPECT_TRUE(eventually([&] { return processes_left(tmpdir.path()) == 0; }))
        << processes_left(tmpdir.path()) << " processes left";
    EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
}

// The suite ended by SIGINT when `interrupted`, else with `exit_code`.
void expect_ended(const SuiteEnd& end, bool interrupted, int exit_code) {
    if (interrupted) {
        EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGINT)
            << "status " << end.status;
    } else {
        EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == exit_code)
            << "status " << end.status << end.report << end.errors;
    }
}

// A tool that hangs after starting two children is ended with them at its time limit.
TEST(ExitCleanup, TimeLimitEndsTheToolWithItsChildren) {
    TempDir tmpdir;
    const SuiteRun run =
        run_suite(NATIVE_VESK_SCENARIOS, {"--exact", "native_deliver_no_target"}, tmpdir.path(),
                  {{"SCENARIO", "hang_with_children"}, {"NATIVE_VESK_TOOL_TIMEOUT", "1"}});
    EXPECT_EQ(run.exit_code, 101) << run.report << run.errors;
    expect_nothing_left(tmpdir);
}

// The first failure stops the run while two cases still wait for tools that never end; their
// tools, the tools' children and their homes go with the run.
TEST(ExitCleanup, FailFastEndsTheToolsAndRemovesTheHomesOfCasesStillRunning) {
    TempDir tmpdir;
    const SuiteRun run =
        run_suite(NATIVE_VESK_SCENARIOS,
                  {"-Z", "unstable-options", "--fail-fast", "--test-threads", "3", "--exact",
                   "native_deliver_no_target", "native_list_empty", "native_stop_all"},
                  tmpdir.path(),
                  {{"SCENARIO", "list_fails_rest_hang"},
                   {"NATIVE_VESK_TOOL_TIMEOUT", "0"},
                   {"NATIVE_VESK_UNSTABLE", "1"}});
    EXPECT_EQ(run.exit_code, 101) << run.report << run.errors;
    EXPECT_NE(run.report.find("test native_list_empty ... FAILED\n"), std::string::npos)
        << run.report;
    expect_nothing_left(tmpdir);
}

// A case that fails while its receiver waits releases the receiver rather than end it, and
// nothing of the receiver is left once the run is over: one that ends on its own once its home is
// gone does so with its children; one that hangs for as long as it likes, past its home, is
// ended with its children when the run ends, also when fail fast ends it (while another case
// waits for a tool that never ends).
TEST(ExitCleanup, NothingOfAReceiverThatAFailedCaseReleasedOutlivesTheRun) {
    struct Case {
        const char* title;
        const char* scenario;
        const char* tool_timeout;
        std::vector<std::string> args;
        const char* failure;
    };
    const Case cases[] = {
        {"ends with its home",
         "hang_with_children",
         "1",
         {"--exact", "native_poll_and_deliver"},
         "vesk deliver p2ptest sender did not finish within 1 s (NATIVE_VESK_TOOL_TIMEOUT sets the "
         "limit in seconds, 0 for none; NATIVE_VESK_TRACE=1 shows every tool run and its output)"},
        {"ended at the normal end",
         "receiver_outlives_case",
         "0",
         {"--exact", "native_poll_and_deliver"},
         "deliver should confirm SENT:p2ptest, got: deliver refused\n"},
        {"ended under fail fast",
         "receiver_outlives_case",
         "0",
         {"-Z", "unstable-options", "--fail-fast", "--test-threads", "2", "--exact",
          "native_poll_and_deliver", "native_list_empty"},
         "deliver should confirm SENT:p2ptest, got: deliver refused\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir tmpdir;
        const SuiteRun run = run_suite(NATIVE_VESK_SCENARIOS, c.args, tmpdir.path(),
                                       {{"SCENARIO", c.scenario},
                                        {"NATIVE_VESK_TOOL_TIMEOUT", c.tool_timeout},
                                        {"NATIVE_VESK_UNSTABLE", "1"}});
        EXPECT_EQ(run.exit_code, 101) << run.report << run.errors;
        EXPECT_EQ(failure_message(run.report, "native_poll_and_deliver"), c.failure) << run.report;
        expect_nothing_left(tmpdir);
    }
}

// An interrupt that comes once a failed case has released its receiver, while another case still
// waits for its tool, ends the released receiver and its children too.
TEST(ReceiverCleanup, AnInterruptEndsTheReceiversThatFailedCasesReleased) {
    TempDir tmpdir;
    StartedSuite suite(
        NATIVE_VESK_SCENARIOS,
        SuiteStart{
            {"--test-threads", "2", "--exact", "native_poll_and_deliver", "native_list_empty"},
            tmpdir.path(),
            {{"SCENARIO", "receiver_outlives_case"}, {"NATIVE_VESK_TOOL_TIMEOUT", "0"}},
            {},
            {}});
    // The receiver's case is over (its home is gone); the receiver with its two children and the
    // listing are running.
    EXPECT_TRUE(eventually(
        [&] { return tmpdir.entries().size() == 1 && processes_left(tmpdir.path()) == 4; }));
    ASSERT_EQ(::kill(suite.pid(), SIGINT), 0);
    const int status = suite.finish().status;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    expect_nothing_left(tmpdir);
}

// What a tool leaves running in its process group goes with the run, also when the tool itself
// ended first: a setup that ended as it should, and a receiver that a failed case released and
// that ended 0.8 s later. Run to its end, cut short by fail fast (while a listing hangs), and
// interrupted once the receiver has ended.
TEST(ExitCleanup, WhatAnEndedToolLeftInItsGroupGoesWithTheRun) {
    enum class End { normal, fail_fast, interrupt };
    struct Case {
        const char* title;
        std::vector<std::string> args;
        const char* tool_timeout;
        End end;
        int exit_code;
    };
    const Case cases[] = {
        {"setup run to completion", {"--exact", "native_setup"}, "0", End::normal, 0},
        // The listing's time limit keeps the run going past the receiver's end.
        {"released receiver",
         {"--test-threads", "2", "--exact", "native_poll_and_deliver", "native_list_empty"},
         "2",
         End::normal,
         101},
        {"setup, fail fast",
         {"-Z", "unstable-options", "--fail-fast", "--test-threads", "3", "--exact", "native_setup",
          "native_poll_and_deliver", "native_list_empty"},
         "0",
         End::fail_fast,
         101},
        {"setup and released receiver, interrupt",
         {"--test-threads", "3", "--exact", "native_setup", "native_poll_and_deliver",
          "native_list_empty"},
         "0",
         End::interrupt,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir tmpdir;
        StartedSuite suite(NATIVE_VESK_SCENARIOS,
                           SuiteStart{c.args,
                                      tmpdir.path(),
                                      {{"SCENARIO", "tools_leave_children"},
                                       {"NATIVE_VESK_TOOL_TIMEOUT", c.tool_timeout},
                                       {"NATIVE_VESK_UNSTABLE", "1"}},
                                      {},
                                      {}});
        if (c.end == End::interrupt) {
            // The setup and the receiver have ended, and the receiver's case with them; their
            // children and the listing run.
            ASSERT_TRUE(eventually([&] {
                return tmpdir.entries().size() == 1 && processes_left(tmpdir.path()) == 3;
            }));
            // Time for a reaper that polls to see the receiver's end.
            std::this_thread::sleep_for(300ms);
            ASSERT_EQ(::kill(suite.pid(), SIGINT), 0);
        }
        const SuiteEnd end = suite.finish();
        expect_ended(end, c.end == End::interrupt, c.exit_code);
        expect_nothing_left(tmpdir);
    }
}

// Children of `pid` that ended and wait to be reaped.
int zombies_of(pid_t pid) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "PID (COMMAND) STATE PPID ...": the command may hold anything, so after its last ')'.
        const std::size_t end_of_command = line.rfind(')');
        if (end_of_command == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(end_of_command + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        count += state == 'Z' && parent == pid;
    }
    return count;
}

// A setup that daemonizes (a double fork and setsid, one daemon that lingers and one that ends at
// once) leaves nothing of the run behind and no zombie of the suite, whichever way the run ends;
// the daemon goes with its case's sandbox, while the run goes on.
TEST(ExitCleanup, ADaemonThatSetupDetachedGoesWithTheRun) {
    enum class End { normal, fail_fast, interrupt, time_limit };
    struct Case {
        const char* title;
        std::vector<std::string> args;
        const char* then;
        const char* tool_timeout;
        End end;
        int exit_code;
    };
    const std::vector<std::string> setup_and_list = {"--test-threads", "2", "--exact",
                                                     "native_setup", "native_list_empty"};
    std::vector<std::string> fail_fast = {"-Z", "unstable-options", "--fail-fast"};
    fail_fast.insert(fail_fast.end(), setup_and_list.begin(), setup_and_list.end());
    const Case cases[] = {
        {"normal end", {"--exact", "native_setup"}, "", "0", End::normal, 0},
        {"fail fast", fail_fast, "fail", "0", End::fail_fast, 101},
        {"interrupt", setup_and_list, "hang", "0", End::interrupt, -1},
        {"time limit", setup_and_list, "hang", "4", End::time_limit, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir tmpdir;
        StartedSuite suite(NATIVE_VESK_SCENARIOS,
                           SuiteStart{c.args,
                                      tmpdir.path(),
                                      {{"SCENARIO", "daemon_in_setup"},
                                       {"SCENARIO_THEN", c.then},
                                       {"NATIVE_VESK_TOOL_TIMEOUT", c.tool_timeout},
                                       {"NATIVE_VESK_UNSTABLE", "1"}},
                                      {},
                                      {}});
        if (c.end == End::interrupt || c.end == End::time_limit) {
            // The setup's case has ended and its lingering daemon with its sandbox: only the
            // hanging listing runs, and the daemon that ended is nobody's zombie.
            EXPECT_TRUE(eventually([&] {
                return tmpdir.entries().size() == 1 && processes_left(tmpdir.path()) == 1;
            })) << processes_left(tmpdir.path())
                << " processes of the run";
            EXPECT_EQ(zombies_of(suite.pid()), 0);
        }
        if (c.end == End::interrupt) {
            ASSERT_EQ(::kill(suite.pid(), SIGINT), 0);
        }
        const SuiteEnd end = suite.finish();
        expect_ended(end, c.end == End::interrupt, c.exit_code);
        expect_nothing_left(tmpdir);
    }
}

// Gives the user back the right to empty every directory under `root`.
void make_removable(const std::filesystem::path& root) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ignored)) {
        if (entry.is_directory(ignored)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
}

double reported_seconds(const std::string& report) {
    const std::string marker = "finished in ";
    const std::size_t at = report.rfind(marker);
    return at == std::string::npos ? -1 : std::stod(report.substr(at + marker.size()));
}

// A home that its user cannot empty (its tool left a read-only directory in it) is tried when its
// case ends and once more when the run ends, with a warning; the run does not retry what no end
// of a tool can clear, so it ends about when its report says it finished (the retries of an error
// that can clear would take 5 s). Root may remove any directory, so only a user sees the fault.
TEST(ExitCleanup, AHomeThatCannotBeRemovedIsTriedAndReportedWithoutRetries) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root removes a read-only directory all the same";
    }
    TempDir tmpdir;
    const auto started = std::chrono::steady_clock::now();
    StartedSuite suite(NATIVE_VESK_SCENARIOS,
                       SuiteStart{{"--exact", "native_setup"},
                                  tmpdir.path(),
                                  {{"SCENARIO", "setup_leaves_read_only_directory"}},
                                  {},
                                  {}});
    const SuiteEnd end = suite.finish();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    make_removable(tmpdir.path());
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << "status " << end.status;
    EXPECT_EQ(masked(end.report), R"(
running 1 test
test native_setup ... ok

test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 21 filtered out; finished in <T>s

)");
    const std::vector<std::string> homes = tmpdir.entries();
    ASSERT_EQ(homes.size(), 1u);
    EXPECT_EQ(end.errors, "warning: could not remove " + (tmpdir.path() / homes[0]).string() +
                              ": Permission denied (os error 13)\n");
    EXPECT_LT(wall.count() - reported_seconds(end.report), 2.5) << end.report;
}

// Fail fast with three workers: native_list_empty fails once native_setup's tool has filled its
// home with thousands of files, which the end of the run then takes a while to remove, and
// native_stop_all's tool hangs.
SuiteStart filling_suite(const TempDir& tmpdir, const std::vector<std::string>& options) {
    SuiteStart start{{"-Z", "unstable-options", "--fail-fast", "--test-threads", "3"},
                     tmpdir.path(),
                     {{"SCENARIO", "setup_fills_home"},
                      {"NATIVE_VESK_TOOL_TIMEOUT", "0"},
                      {"NATIVE_VESK_UNSTABLE", "1"}},
                     {},
                     {}};
    start.args.insert(start.args.end(), options.begin(), options.end());
    start.args.insert(start.args.end(),
                      {"--exact", "native_list_empty", "native_setup", "native_stop_all"});
    return start;
}

constexpr std::string_view k_fail_fast_report = R"(
running 3 tests
test native_list_empty ... FAILED

failures:

failures:
    native_list_empty

test result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 19 filtered out; finished in <T>s

)";

// Ending their tools makes the abandoned cases fail; with capture off, that must not reach the
// console either: standard error holds the one real failure.
TEST(ExitCleanup, CasesAbandonedByFailFastPrintNothingWithCaptureOff) {
    TempDir tmpdir;
    StartedSuite suite(NATIVE_VESK_SCENARIOS, filling_suite(tmpdir, {"--nocapture"}));
    const SuiteEnd end = suite.finish();
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 101) << end.status;
    EXPECT_EQ(masked(end.report), k_fail_fast_report);
    EXPECT_EQ(masked(end.errors), R"(
thread 'native_list_empty' (<ID>) panicked at tests/native_vesk.cpp:<L>:<C>:
list empty stdout should be empty
note: run with `NATIVE_VESK_BACKTRACE=1` environment variable to display a backtrace
)");
    expect_nothing_left(tmpdir);
}

// An interrupt while fail fast removes the homes of the cases still running, and a second one,
// end the suite only once the removal is over: the process ends as soon as the interrupt's own
// clean-up returns.
TEST(ExitCleanup, InterruptsDuringFailFastsCleanUpWaitForIt) {
    TempDir tmpdir;
    StartedSuite suite(NATIVE_VESK_SCENARIOS, filling_suite(tmpdir, {}));
    ASSERT_TRUE(suite.read_report_until("test native_list_empty ... FAILED\n"));
    // The tools are ended first, the full home is removed after them.
    ASSERT_TRUE(eventually([&] { return processes_left(tmpdir.path()) == 0; }));
    ASSERT_EQ(::kill(suite.pid(), SIGINT), 0);
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(::kill(suite.pid(), SIGINT), 0);
    const int status = suite.finish().status;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    expect_nothing_left(tmpdir);
}

// A run that finishes while an interrupt's clean-up still removes a home ends by the signal once
// the removal is over, not with its own status in the middle of it. The failing cases keep their
// homes (NATIVE_VESK_KEEP_HOME), so that native_setup's case finishes at once when its tool is
// ended, and leaves its full home to the clean-up.
TEST(ExitCleanup, ARunThatFinishesDuringAnInterruptsCleanUpWaitsForIt) {
    TempDir tmpdir;
    StartedSuite suite(NATIVE_VESK_SCENARIOS, SuiteStart{{"--test-threads", "2", "--exact",
                                                          "native_list_empty", "native_setup"},
                                                         tmpdir.path(),
                                                         {{"SCENARIO", "setup_fills_home"},
                                                          {"NATIVE_VESK_TOOL_TIMEOUT", "0"},
                                                          {"NATIVE_VESK_KEEP_HOME", "1"}},
                                                         {},
                                                         {}});
    ASSERT_TRUE(suite.read_report_until("test native_list_empty ... FAILED\n"));
    ASSERT_EQ(::kill(suite.pid(), SIGINT), 0);
    const int status = suite.finish().status;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_TRUE(eventually([&] { return processes_left(tmpdir.path()) == 0; }));
    // native_list_empty's home, kept when its case failed before the interrupt.
    const std::vector<std::string> left = tmpdir.entries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(tmpdir.path() / left[0] / ".kvr"));
}

// The suite with a tool that hangs after starting two children, without a time limit.
SuiteStart hanging_suite(const TempDir& tmpdir) {
    return SuiteStart{{"--exact", "native_deliver_no_target"},
                      tmpdir.path(),
                      {{"SCENARIO", "hang_with_children"}, {"NATIVE_VESK_TOOL_TIMEOUT", "0"}},
                      {},
                      {}};
}

class InterruptCleanup : public testing::TestWithParam<int> {};

// The signal ends the tools and their children and removes the home, then ends the suite by
// that same signal, so that a shell sees 128 + N.
TEST_P(InterruptCleanup, EndsTheToolsRemovesTheHomesAndEndsByTheSignal) {
    const int signal = GetParam();
    TempDir tmpdir;
    StartedSuite suite(NATIVE_VESK_SCENARIOS, hanging_suite(tmpdir));
    // The tool and its two children are running.
    EXPECT_TRUE(eventually([&] { return processes_left(tmpdir.path()) == 3; }));
    ASSERT_EQ(::kill(suite.pid(), signal), 0);
    const int status = suite.finish().status;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    expect_nothing_left(tmpdir);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptCleanup, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
}  // namespace selftest
