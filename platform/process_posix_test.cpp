// What a child process is on POSIX beyond the shared contract: a signal's end, the system's
// words for refused spawns and broken pipes, the signal state it starts with, and no file
// descriptor of another child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/process_ending.h"
#include "platform/testing/test_processes.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

std::string describe_spawn_error(const Command& command) {
    try {
        Child::spawn(command);
    } catch (const std::system_error& error) {
        return describe(error);
    }
    return "(started)";
}

TEST(RunPosix, ReportsMinusOneForAChildEndedBySignal) {
    EXPECT_EQ(run(test_child_command({"killself"})).exit_code, -1);
}

// The signal that ended a child is kept, whether the end was seen by a wait or by a run.
TEST(RunPosix, SaysWhichSignalEndedAChild) {
    struct Case {
        const char* mode;
        const char* expected;
    };
    const Case cases[] = {
        {"killself", "killed by signal 9 (SIGKILL)"},
        {"crash", "killed by signal 11 (SIGSEGV)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const Output output = run(test_child_command({c.mode}));
        EXPECT_EQ(describe_ending(output.exit_code, output.ending), c.expected);
        Child child = Child::spawn(test_child_command({c.mode}));
        const ExitCode code = child.wait();
        EXPECT_EQ(describe_ending(code, child.ending()), c.expected);
    }
    EXPECT_EQ(describe_ending(-1, Ending{SIGABRT, true}),
              "killed by signal 6 (SIGABRT), core dumped");
    EXPECT_EQ(describe_ending(-1, Ending{64, false}), "killed by signal 64");
    EXPECT_EQ(describe_ending(3, Ending{}), "exit code 3");
}

// A child that closed its outputs is still running: the limit ends it, not the closed pipes.
TEST(RunPosix, TimeLimitEndsAChildThatClosedItsOutputs) {
    const Output output = run(test_child_command({"hush"}), std::nullopt, 200ms);
    EXPECT_TRUE(output.timed_out);
    EXPECT_EQ(output.exit_code, -1);
}

TEST(SpawnPosix, MissingProgramNamesTheCause) {
    const Command missing("/nonexistent/platform_test_missing");
    EXPECT_EQ(describe_spawn_error(missing), "No such file or directory (os error 2)");
    try {
        run(missing);
        FAIL() << "run started a missing program";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
        EXPECT_EQ(describe(error), "No such file or directory (os error 2)");
    }
}

// Texts a C string cannot carry, and variables an environment block cannot express.
TEST(SpawnPosix, RefusesTextsThatCannotBePassed) {
    const Command cases[] = {
        test_child_command({std::string("ec\0ho", 5)}),
        test_child_command({"echo"}).env("", "value"),
        test_child_command({"echo"}).env("A=B", "value"),
        test_child_command({"echo"}).env("NAME", std::string("a\0b", 3)),
    };
    for (const Command& command : cases) {
        EXPECT_EQ(describe_spawn_error(command), "Invalid argument (os error 22)");
    }
}

std::string signal_state(int signal) {
    return run(test_child_command({"signal", std::to_string(signal)})).stdout_bytes;
}

// The suite ignores SIGPIPE; its children must not inherit that.
TEST(SpawnPosix, ChildGetsDefaultSigpipeWhileTheSuiteIgnoresIt) {
    EXPECT_EQ(signal_state(SIGPIPE), "default");
    struct sigaction action;
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_IGN);
}

// The suite blocks the interrupt signals it takes, which its children must not inherit; one
// that its caller ignored (nohup) stays ignored in its children too.
TEST(SpawnPosix, ChildKeepsAnIgnoredSignalIgnoredAndBlocksNothing) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction hangup {};
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &hangup), 0);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigset_t mask;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &interrupt, &mask), 0);
    const std::string hangup_state = signal_state(SIGHUP);
    const std::string interrupt_state = signal_state(SIGINT);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &mask, nullptr), 0);
    ASSERT_EQ(sigaction(SIGHUP, &hangup, nullptr), 0);
    EXPECT_EQ(hangup_state, "ignored");
    EXPECT_EQ(interrupt_state, "default");
}

std::set<int> parse_fds(const std::string& listing) {
    std::set<int> fds;
    std::istringstream stream(listing);
    for (int fd; stream >> fd;) {
        fds.insert(fd);
    }
    return fds;
}

// Whatever the process that started this test left open without close-on-exec reaches every
// child legitimately; anything beyond that is a leak.
std::set<int> inherited_by_any_child() {
    std::set<int> fds;
    for (int fd = 0; fd < 1024; ++fd) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags != -1 && (flags & FD_CLOEXEC) == 0) {
            fds.insert(fd);
        }
    }
    fds.insert({0, 1, 2});
    return fds;
}

// Pipe ends held for other children, in this thread and in others spawning at the same time,
// never leak into a child.
TEST(SpawnPosix, ChildSeesNoPipeOfAnotherChild) {
    const std::set<int> allowed = inherited_by_any_child();
    constexpr int k_threads = 4;
    constexpr int k_rounds = 8;
    std::vector<std::string> leaks(k_threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < k_rounds; ++round) {
                Child held = Child::spawn(test_child_command({"echo"})
                                              .stdin_mode(Stdio::piped)
                                              .stdout_mode(Stdio::piped)
                                              .stderr_mode(Stdio::piped));
                const std::string listing = run(test_child_command({"fds"})).stdout_bytes;
                for (int fd : parse_fds(listing)) {
                    if (!allowed.contains(fd) && leaks[t].empty()) {
                        leaks[t] = "fd " + std::to_string(fd) + " of [" + listing + "]";
                    }
                }
                // A leaked stdin end would keep this echo waiting for input forever.
                held.kill();
                held.wait();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& leak : leaks) {
        EXPECT_EQ(leak, "");
    }
}

TEST(PipeEndPosix, WritingToAChildThatEndedFailsWithEpipe) {
    Child quitter = Child::spawn(test_child_command({"exit", "0"}).stdin_mode(Stdio::piped));
    std::optional<PipeEnd> in = quitter.take_stdin();
    ASSERT_EQ(quitter.wait(), 0);
    try {
        in->write_all("nobody reads this");
        FAIL() << "write to a closed pipe succeeded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(describe(error), "Broken pipe (os error 32)");
    }
}

}  // namespace
}  // namespace platform
