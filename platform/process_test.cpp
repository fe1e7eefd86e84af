#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <set>
#include <sstream>
#include <thread>

#include "platform/environment.h"
#include "platform/os_error.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t k_mib = 1024 * 1024;

Command child(std::initializer_list<std::string> args) {
    Command command(PLATFORM_TEST_CHILD);
    for (const std::string& arg : args) {
        command.arg(arg);
    }
    return command;
}

std::string describe_spawn_error(const Command& command) {
    try {
        Child::spawn(command);
    } catch (const std::system_error& error) {
        return describe(error);
    }
    return "(started)";
}

// Input reaches the child byte for byte (NUL and bytes that are not UTF-8 included), and more
// of it than a pipe holds comes back through stdout while the rest is still being written.
TEST(Run, PassesInputAndOutputByteForByte) {
    std::string input;
    for (std::size_t i = 0; i < k_mib + 7; ++i) {
        input.push_back(static_cast<char>(i * 31 % 256));
    }
    const Output output = run(child({"echo"}), input);
    EXPECT_EQ(output.exit_code, 0);
    EXPECT_EQ(output.stdout_bytes.size(), input.size());
    EXPECT_TRUE(output.stdout_bytes == input);
    EXPECT_EQ(output.stderr_bytes, "");
    EXPECT_FALSE(output.timed_out);
}

// Children that take their input late, never, or not at all must not block the run.
TEST(Run, NeverDeadlocksWhateverOrderTheChildUses) {
    struct Case {
        const char* what;
        Command command;
        std::optional<std::size_t> input_size;
        std::size_t stdout_size;
        std::size_t stderr_size;
    };
    const Case cases[] = {
        {"exits without reading its input", child({"print", "done"}), k_mib, 4, 0},
        {"fills both outputs before reading its input",
         child({"flood", std::to_string(16 * k_mib), std::to_string(k_mib)}), k_mib, 16 * k_mib,
         16 * k_mib},
        // Without input the child must see end of input at once, or echo would wait forever.
        {"gets no input", child({"echo"}), std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::string> input;
        if (c.input_size) {
            input = std::string(*c.input_size, 'i');
        }
        const Output output = run(c.command, input);
        EXPECT_EQ(output.exit_code, 0);
        EXPECT_EQ(output.stdout_bytes.size(), c.stdout_size);
        EXPECT_EQ(output.stderr_bytes.size(), c.stderr_size);
    }
}

TEST(Run, ReportsTheExitCodeOrMinusOneForASignal) {
    struct Case {
        Command command;
        ExitCode expected;
    };
    const Case cases[] = {
        {child({"exit", "0"}), 0},
        {child({"exit", "3"}), 3},
        {child({"exit", "255"}), 255},
        {child({"killself"}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.args().front());
        EXPECT_EQ(run(c.command).exit_code, c.expected);
    }
}

TEST(Spawn, MissingProgramNamesTheCause) {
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
TEST(Spawn, RefusesTextsThatCannotBePassed) {
    const Command cases[] = {
        child({std::string("ec\0ho", 5)}),
        child({"echo"}).env("", "value"),
        child({"echo"}).env("A=B", "value"),
        child({"echo"}).env("NAME", std::string("a\0b", 3)),
    };
    for (const Command& command : cases) {
        EXPECT_EQ(describe_spawn_error(command), "Invalid argument (os error 22)");
    }
}

// Changes apply in order to the one child; the suite's own environment stays as it was.
TEST(Spawn, EnvironmentChangesReachOnlyThatChild) {
    const std::optional<std::string> path = get_env("PATH");
    ASSERT_TRUE(path.has_value());
    const std::string name = "NATIVE_VESK_PLATFORM_TEST_VARIABLE";
    ASSERT_FALSE(get_env(name).has_value());
    struct Case {
        const char* what;
        Command command;
        std::string expected;
    };
    const Case cases[] = {
        {"inherited", child({"env", "PATH"}), *path},
        {"removed", child({"env", "PATH"}).env_remove("PATH"), "<unset>"},
        {"overridden", child({"env", "PATH"}).env("PATH", "/override"), "/override"},
        {"set", child({"env", name}).env(name, "a"), "a"},
        {"set twice", child({"env", name}).env(name, "a").env(name, "b"), "b"},
        {"set then removed", child({"env", name}).env(name, "a").env_remove(name), "<unset>"},
        {"removed then set", child({"env", "PATH"}).env_remove("PATH").env("PATH", "c"), "c"},
        {"set to empty", child({"env", name}).env(name, ""), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.command).stdout_bytes, c.expected);
    }
    EXPECT_EQ(get_env("PATH"), path);
    EXPECT_FALSE(get_env(name).has_value());
}

std::string signal_state(int signal) {
    return run(child({"signal", std::to_string(signal)})).stdout_bytes;
}

// The suite ignores SIGPIPE; its children must not inherit that.
TEST(Spawn, ChildGetsDefaultSigpipeWhileTheSuiteIgnoresIt) {
    EXPECT_EQ(signal_state(SIGPIPE), "default");
    struct sigaction action;
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_IGN);
}

// The suite blocks the interrupt signals it takes, which its children must not inherit; one
// that its caller ignored (nohup) stays ignored in its children too.
TEST(Spawn, ChildKeepsAnIgnoredSignalIgnoredAndBlocksNothing) {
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
TEST(Spawn, ChildSeesNoPipeOfAnotherChild) {
    const std::set<int> allowed = inherited_by_any_child();
    constexpr int k_threads = 4;
    constexpr int k_rounds = 8;
    std::vector<std::string> leaks(k_threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < k_rounds; ++round) {
                Child held = Child::spawn(child({"echo"})
                                              .stdin_mode(Stdio::piped)
                                              .stdout_mode(Stdio::piped)
                                              .stderr_mode(Stdio::piped));
                const std::string listing = run(child({"fds"})).stdout_bytes;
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

TEST(Run, TimeLimitEndsOnlyAChildStillRunning) {
    struct Case {
        const char* what;
        Command command;
        bool timed_out;
        ExitCode exit_code;
    };
    const Case cases[] = {
        {"never ends", child({"sleep"}), true, -1},
        {"closed its outputs but never ends", child({"hush"}), true, -1},
        {"ends in time", child({"print", "x"}), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Output output = run(c.command, std::nullopt, c.timed_out ? 200ms : 60'000ms);
        EXPECT_EQ(output.timed_out, c.timed_out);
        EXPECT_EQ(output.exit_code, c.exit_code);
    }
}

TEST(Child, TryWaitKillAndWaitOnABackgroundChild) {
    Child sleeper = Child::spawn(child({"sleep"}).stdout_mode(Stdio::piped));
    EXPECT_EQ(sleeper.try_wait(), std::nullopt);
    sleeper.kill();
    EXPECT_EQ(sleeper.wait(), -1);
    EXPECT_NO_THROW(sleeper.kill());
    EXPECT_EQ(sleeper.try_wait(), -1);
    EXPECT_EQ(sleeper.wait(), -1);
}

// Draining one stream to its end before the other would leave this child blocked on a full
// stderr pipe while stdout never ends.
TEST(Child, WaitWithOutputDrainsBothStreamsTogether) {
    Child flood = Child::spawn(child({"flood", std::to_string(k_mib), "0"})
                                   .stdin_mode(Stdio::null)
                                   .stdout_mode(Stdio::piped)
                                   .stderr_mode(Stdio::piped));
    const Output output = flood.wait_with_output();
    EXPECT_EQ(output.exit_code, 0);
    EXPECT_EQ(output.stdout_bytes, std::string(k_mib, 'o'));
    EXPECT_EQ(output.stderr_bytes, std::string(k_mib, 'e'));
}

// A held stdin is closed first, or a child reading its input would never end.
TEST(Child, WaitWithOutputClosesAHeldStdin) {
    Child echo = Child::spawn(child({"echo"}).stdin_mode(Stdio::piped).stdout_mode(Stdio::piped));
    const Output output = echo.wait_with_output();
    EXPECT_EQ(output.exit_code, 0);
    EXPECT_EQ(output.stdout_bytes, "");
}

TEST(Child, WaitWithOutputTimeLimitKillsTheChild) {
    Child sleeper = Child::spawn(child({"sleep"}).stdout_mode(Stdio::piped));
    const Output output = sleeper.wait_with_output(100ms);
    EXPECT_TRUE(output.timed_out);
    EXPECT_EQ(output.exit_code, -1);
    EXPECT_EQ(sleeper.try_wait(), -1);
}

TEST(Child, PipeEndsExistOnlyForPipedStreamsAndAreTakenOnce) {
    Child child_process = Child::spawn(child({"print", "out"}).stdout_mode(Stdio::piped));
    EXPECT_FALSE(child_process.take_stdin().has_value());
    EXPECT_FALSE(child_process.take_stderr().has_value());
    std::optional<PipeEnd> out = child_process.take_stdout();
    ASSERT_TRUE(out.has_value());
    EXPECT_FALSE(child_process.take_stdout().has_value());
    EXPECT_EQ(out->read_to_end(), "out");
    EXPECT_EQ(child_process.wait(), 0);
}

// Dropping the handle closes the pipe ends it still holds but does not end the child.
TEST(Child, DroppingTheHandleClosesItsPipesAndLeavesTheChildRunning) {
    std::optional<PipeEnd> in;
    std::optional<PipeEnd> out;
    {
        Child echo =
            Child::spawn(child({"echo"}).stdin_mode(Stdio::piped).stdout_mode(Stdio::piped));
        in = echo.take_stdin();
        out = echo.take_stdout();
    }
    in->write_all("still alive");
    in->close();
    EXPECT_EQ(out->read_to_end(), "still alive");

    {
        Child echo =
            Child::spawn(child({"echo"}).stdin_mode(Stdio::piped).stdout_mode(Stdio::piped));
        out = echo.take_stdout();
    }
    // The dropped stdin end gives the child end of input, so its output ends too.
    EXPECT_EQ(out->read_to_end(), "");
}

TEST(PipeEnd, WritingToAChildThatEndedFailsWithEpipe) {
    Child quitter = Child::spawn(child({"exit", "0"}).stdin_mode(Stdio::piped));
    std::optional<PipeEnd> in = quitter.take_stdin();
    ASSERT_EQ(quitter.wait(), 0);
    try {
        in->write_all("nobody reads this");
        FAIL() << "write to a closed pipe succeeded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(describe(error), "Broken pipe (os error 32)");
    }
}

TEST(PipeEnd, ClosedEndRefusesIo) {
    PipeEnd end;
    EXPECT_FALSE(end.is_open());
    char buffer[1];
    EXPECT_THROW(end.read(buffer), std::system_error);
    EXPECT_THROW(end.write_all("x"), std::system_error);
}

}  // namespace
}  // namespace platform
