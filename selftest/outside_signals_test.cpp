// POSIX: signals and a terminal that reach a suite run from outside. An interrupt signal that the
// suite inherited ignored stays ignored (nohup, a background job of a shell without job control,
// a supervisor), an inherited ignored SIGCHLD does not, and a tool that the terminal stops ends its
// case at once.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "selftest/pseudo_terminal_posix.h"
#include "selftest/started_suite_posix.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

struct Ignored {
    const char* title;
    std::vector<int> signals;
};

void PrintTo(const Ignored& ignored, std::ostream* out) {
    *out << ignored.title;
}

class IgnoredInterrupts : public testing::TestWithParam<Ignored> {};

// Sent while a case's receiver runs, the signals that the suite inherited ignored change
// nothing: the run completes with its whole report. So does an ignored SIGCHLD, with which the
// system would reap every tool itself before the suite could wait for it.
TEST_P(IgnoredInterrupts, LeaveTheRunToComplete) {
    const std::vector<int>& signals = GetParam().signals;
    TempDir tmpdir;
    StartedSuite suite(
        NATIVE_VESK_SCENARIOS,
        SuiteStart{{"--exact", "native_poll_and_deliver"}, tmpdir.path(), {}, signals, {}});
    ASSERT_TRUE(eventually([&] { return processes_left(tmpdir.path()) > 0; }));
    for (const int signal : signals) {
        ASSERT_EQ(::kill(suite.pid(), signal), 0);
    }
    const SuiteEnd end = suite.finish();
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << "status " << end.status;
    EXPECT_EQ(masked(end.report), R"(
running 1 test
test native_poll_and_deliver ... ok

test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 21 filtered out; finished in <T>s

)") << end.errors;
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredInterrupts,
                         testing::Values(Ignored{"HUP", {SIGHUP}}, Ignored{"INT", {SIGINT}},
                                         Ignored{"all", {SIGINT, SIGTERM, SIGHUP}},
                                         Ignored{"CHLD", {SIGCHLD}}),
                         [](const testing::TestParamInfo<Ignored>& info) {
                             return std::string(info.param.title);
                         });

// A receiver shares the suite's standard input. With the suite in a terminal's background, a
// receiver that reads it is stopped by the terminal, and would hold its case until the time
// limit; the case ends at once instead, says why, and the receiver is ended.
TEST(TerminalStop, AReceiverThatReadsTheTerminalInTheBackgroundEndsItsCase) {
    const PseudoTerminal terminal;
    TempDir tmpdir;
    SuiteEnd end;
    {
        StartedSuite suite(NATIVE_VESK_SCENARIOS, SuiteStart{{"--exact", "native_spool_fallback"},
                                                             tmpdir.path(),
                                                             {{"SCENARIO", "poll_reads_stdin"},
                                                              {"NATIVE_VESK_TOOL_TIMEOUT", "30"}},
                                                             {},
                                                             terminal.follower_path()});
        end = suite.finish();
    }
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 101) << "status " << end.status;
    EXPECT_EQ(failure_message(end.report, "native_spool_fallback"),
              "receiver vesk poll spooltest --once was stopped: it read from the terminal in the "
              "background")
        << end.report << end.errors;
    EXPECT_TRUE(eventually([&] { return processes_left(tmpdir.path()) == 0; }));
    EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace selftest
