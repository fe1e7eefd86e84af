// What a child process is on every OS: its input and output pass byte for byte and never
// deadlock, its exit code and time limit are reported, its environment is its own, and its pipe
// ends are handed out once and outlive the handle.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/testing/test_processes.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t k_mib = 1024 * 1024;

// Input reaches the child byte for byte (NUL and bytes that are not UTF-8 included), and more
// of it than a pipe holds comes back through stdout while the rest is still being written.
TEST(Run, PassesInputAndOutputByteForByte) {
    std::string input;
    for (std::size_t i = 0; i < k_mib + 7; ++i) {
        input.push_back(static_cast<char>(i * 31 % 256));
    }
    const Output output = run(test_child_command({"echo"}), input);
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
        std::string_view stdout_start;
        std::size_t stdout_size;
        std::size_t stderr_size;
    };
    const Case cases[] = {
        {"exits without reading its input", test_child_command({"print", "done"}), k_mib, "done", 4,
         0},
        {"fills both outputs before reading its input",
         test_child_command({"flood", std::to_string(16 * k_mib), std::to_string(k_mib)}), k_mib,
         "oooo", 16 * k_mib, 16 * k_mib},
        // Without input the child must see end of input at once, or echo would wait forever.
        {"gets no input", test_child_command({"echo"}), std::nullopt, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::string> input;
        if (c.input_size) {
            input = std::string(*c.input_size, 'i');
        }
        const Output output = run(c.command, input);
        EXPECT_EQ(output.exit_code, 0);
        EXPECT_TRUE(output.stdout_bytes.starts_with(c.stdout_start))
            << output.stdout_bytes.substr(0, 8);
        EXPECT_EQ(output.stdout_bytes.size(), c.stdout_size);
        EXPECT_EQ(output.stderr_bytes.size(), c.stderr_size);
    }
}

TEST(Run, ReportsTheExitCodeTheChildGave) {
    for (const ExitCode code : {0, 3, 255}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(run(test_child_command({"exit", std::to_string(code)})).exit_code, code);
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
        {"never ends", test_child_command({"sleep"}), true, k_killed_exit_code},
        {"ends in time", test_child_command({"print", "x"}), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Output output = run(c.command, std::nullopt, c.timed_out ? 200ms : 60'000ms);
        EXPECT_EQ(output.timed_out, c.timed_out);
        EXPECT_EQ(output.exit_code, c.exit_code);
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
        {"inherited", test_child_command({"env", "PATH"}), *path},
        {"removed", test_child_command({"env", "PATH"}).env_remove("PATH"), "<unset>"},
        {"overridden", test_child_command({"env", "PATH"}).env("PATH", "/override"), "/override"},
        {"set", test_child_command({"env", name}).env(name, "a"), "a"},
        {"set twice", test_child_command({"env", name}).env(name, "a").env(name, "b"), "b"},
        {"set then removed", test_child_command({"env", name}).env(name, "a").env_remove(name),
         "<unset>"},
        {"removed then set",
         test_child_command({"env", "PATH"}).env_remove("PATH").env("PATH", "c"), "c"},
        {"set to empty", test_child_command({"env", name}).env(name, ""), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.command).stdout_bytes, c.expected);
    }
    EXPECT_EQ(get_env("PATH"), path);
    EXPECT_FALSE(get_env(name).has_value());
}

TEST(Child, TryWaitKillAndWaitOnABackgroundChild) {
    Child sleeper = Child::spawn(test_child_command({"sleep"}).stdout_mode(Stdio::piped));
    EXPECT_EQ(sleeper.try_wait(), std::nullopt);
    sleeper.kill();
    EXPECT_EQ(sleeper.wait(), k_killed_exit_code);
    EXPECT_NO_THROW(sleeper.kill());
    EXPECT_EQ(sleeper.try_wait(), k_killed_exit_code);
    EXPECT_EQ(sleeper.wait(), k_killed_exit_code);
}

// Draining one stream to its end before the other would leave this child blocked on a full
// stderr pipe while stdout never ends.
TEST(Child, WaitWithOutputDrainsBothStreamsTogether) {
    Child flood = Child::spawn(test_child_command({"flood", std::to_string(k_mib), "0"})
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
    Child echo = Child::spawn(
        test_child_command({"echo"}).stdin_mode(Stdio::piped).stdout_mode(Stdio::piped));
    const Output output = echo.wait_with_output();
    EXPECT_EQ(output.exit_code, 0);
    EXPECT_EQ(output.stdout_bytes, "");
}

TEST(Child, WaitWithOutputTimeLimitKillsTheChild) {
    Child sleeper = Child::spawn(test_child_command({"sleep"}).stdout_mode(Stdio::piped));
    const Output output = sleeper.wait_with_output(100ms);
    EXPECT_TRUE(output.timed_out);
    EXPECT_EQ(output.exit_code, k_killed_exit_code);
    EXPECT_EQ(sleeper.try_wait(), k_killed_exit_code);
}

TEST(Child, PipeEndsExistOnlyForPipedStreamsAndAreTakenOnce) {
    Child child_process =
        Child::spawn(test_child_command({"print", "out"}).stdout_mode(Stdio::piped));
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
        Child echo = Child::spawn(
            test_child_command({"echo"}).stdin_mode(Stdio::piped).stdout_mode(Stdio::piped));
        in = echo.take_stdin();
        out = echo.take_stdout();
    }
    in->write_all("still alive");
    in->close();
    EXPECT_EQ(out->read_to_end(), "still alive");

    {
        Child echo = Child::spawn(
            test_child_command({"echo"}).stdin_mode(Stdio::piped).stdout_mode(Stdio::piped));
        out = echo.take_stdout();
    }
    // The dropped stdin end gives the child end of input, so its output ends too.
    EXPECT_EQ(out->read_to_end(), "");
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
