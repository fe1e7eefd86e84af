// POSIX: every way out of a suite run ends the tools it was running, with whatever they started,
// and removes the homes it made: a tool at its time limit, fail fast, and the interrupt signals;
// and the end of a run ends the receivers that failed cases left running.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runner/testing/suite_command.h"
#include "selftest/suite_run.h"

extern char** environ;

namespace selftest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Processes still running whose HOME lies under `tmpdir`: the tools of a suite run that used it
// as its temporary directory, and everything they started.
int processes_left(const fs::path& tmpdir) {
    const std::string marker = "HOME=" + tmpdir.string() + "/";
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::ifstream environment(entry.path() / "environ", std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(environment), {});
        for (std::size_t at = 0; at < bytes.size(); at = bytes.find('\0', at) + 1) {
            if (bytes.compare(at, marker.size(), marker) == 0) {
                ++count;
                break;
            }
            if (bytes.find('\0', at) == std::string::npos) {
                break;
            }
        }
    }
    return count;
}

// Waits up to 10 s for `done`: killed processes vanish soon, but not at once.
template <typename Predicate>
bool eventually(Predicate done) {
    const Clock::time_point give_up = Clock::now() + 10s;
    while (!done()) {
        if (Clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

void expect_nothing_left(const TempDir& tmpdir) {
    EXPECT_TRUE(eventually([&] { return processes_left(tmpdir.path()) == 0; }))
        << processes_left(tmpdir.path()) << " processes left";
    EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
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

// A case that fails while its receiver waits releases the receiver without ending it; the
// receiver then ends on its own once the case's home is gone, and takes its children along.
TEST(ExitCleanup, AReleasedReceiverEndsWithItsChildrenOnceItsHomeIsGone) {
    TempDir tmpdir;
    const SuiteRun run =
        run_suite(NATIVE_VESK_SCENARIOS, {"--exact", "native_poll_and_deliver"}, tmpdir.path(),
                  {{"SCENARIO", "hang_with_children"}, {"NATIVE_VESK_TOOL_TIMEOUT", "1"}});
    EXPECT_EQ(run.exit_code, 101) << run.report << run.errors;
    EXPECT_EQ(failure_message(run.report, "native_poll_and_deliver"),
              "vesk deliver p2ptest sender did not finish within 1 s")
        << run.report;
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

// A case fails while its receiver hangs for as long as it likes, past its home: the receiver is
// released while the run goes on, and ended with its children once the run is over, also when
// fail fast ends it (while another case waits for a tool that never ends).
TEST(ExitCleanup, TheEndOfTheRunEndsTheReceiversThatFailedCasesReleased) {
    struct Case {
        const char* title;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"normal end", {"--exact", "native_poll_and_deliver"}},
        {"fail fast",
         {"-Z", "unstable-options", "--fail-fast", "--test-threads", "2", "--exact",
          "native_poll_and_deliver", "native_list_empty"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir tmpdir;
        const SuiteRun run = run_suite(NATIVE_VESK_SCENARIOS, c.args, tmpdir.path(),
                                       {{"SCENARIO", "receiver_outlives_case"},
                                        {"NATIVE_VESK_TOOL_TIMEOUT", "0"},
                                        {"NATIVE_VESK_UNSTABLE", "1"}});
        EXPECT_EQ(run.exit_code, 101) << run.report << run.errors;
        EXPECT_EQ(failure_message(run.report, "native_poll_and_deliver"),
                  "deliver should confirm SENT:p2ptest, got: deliver refused\n")
            << run.report;
        expect_nothing_left(tmpdir);
    }
}

// The suite started with its environment cleared of settings, TMPDIR at `tmpdir`, the scenario
// `scenario` and no time limit, with the arguments `args`.
pid_t start_suite(const fs::path& tmpdir, const std::string& scenario,
                  std::vector<std::string> args) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (name != "TMPDIR" && !runner::testing::is_suite_setting(name)) {
            variables.emplace_back(text);
        }
    }
    variables.push_back("TMPDIR=" + tmpdir.string());
    variables.push_back("SCENARIO=" + scenario);
    variables.push_back("NATIVE_VESK_TOOL_TIMEOUT=0");
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    args.insert(args.begin(), NATIVE_VESK_SCENARIOS);
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(error, 0) << std::strerror(error);
    return pid;
}

class InterruptCleanup : public testing::TestWithParam<int> {};

// The signal ends the tools and their children and removes the home, then ends the suite by
// that same signal, so that a shell sees 128 + N.
TEST_P(InterruptCleanup, EndsTheToolsRemovesTheHomesAndEndsByTheSignal) {
    const int signal = GetParam();
    TempDir tmpdir;
    const pid_t suite =
        start_suite(tmpdir.path(), "hang_with_children", {"--exact", "native_deliver_no_target"});
    ASSERT_GT(suite, 0);
    // The tool and its two children are running.
    EXPECT_TRUE(eventually([&] { return processes_left(tmpdir.path()) == 3; }));
    ASSERT_EQ(::kill(suite, signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(suite, &status, 0), suite);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    expect_nothing_left(tmpdir);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptCleanup, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// An interrupt that comes once a failed case has released its receiver, while another case still
// waits for its tool, ends the released receiver and its children too.
TEST(InterruptCleanup, EndsTheReceiversThatFailedCasesReleased) {
    TempDir tmpdir;
    const pid_t suite = start_suite(
        tmpdir.path(), "receiver_outlives_case",
        {"--test-threads", "2", "--exact", "native_poll_and_deliver", "native_list_empty"});
    ASSERT_GT(suite, 0);
    // The receiver's case is over (its home is gone); the receiver with its two children and the
    // listing are running.
    EXPECT_TRUE(eventually(
        [&] { return tmpdir.entries().size() == 1 && processes_left(tmpdir.path()) == 4; }));
    ASSERT_EQ(::kill(suite, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(suite, &status, 0), suite);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    expect_nothing_left(tmpdir);
}

}  // namespace
}  // namespace selftest
