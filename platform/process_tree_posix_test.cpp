// POSIX: what only a process group has: zombies to reap, and a terminal that stops a group.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/process.h"
#include "platform/testing/test_processes.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// A released child is left running, and reaped once it ends instead of staying a zombie.
TEST(ProcessTreePosix, ReleasedChildIsReapedOnceItEnds) {
    ProcessId pid = -1;
    std::shared_ptr<ProcessTree> tree;
    {
        Child released = Child::spawn(test_child_command({"pid"}).stdout_mode(Stdio::piped));
        pid = std::stoll(released.take_stdout()->read_to_end());
        tree = released.tree();
    }
    EXPECT_TRUE(eventually([&] { return is_reaped(pid); }));
    EXPECT_NO_THROW(tree->end());
}

// A child that the terminal stops for using it from a background process group would never go
// on: the wait ends its tree at once and says why, whether the child still holds its output
// pipes or not, and also when the stopped process is below a leader that ignores the signal and
// runs on (a wrapper such as `timeout`). Any other stop (a debugger's) is left to the time limit.
TEST(ProcessTreePosix, WaitEndsAChildThatTheTerminalStopped) {
    struct Case {
        const char* mode;
        int signal;
        Stdio output;
        TerminalStop stop;
        std::chrono::milliseconds limit;
    };
    const Case cases[] = {
        {"stop", SIGTTIN, Stdio::piped, TerminalStop::read, 60s},
        {"stop", SIGTTIN, Stdio::null, TerminalStop::read, 60s},
        {"stop", SIGTTOU, Stdio::piped, TerminalStop::write, 60s},
        {"stop", SIGSTOP, Stdio::piped, TerminalStop::none, 500ms},
        {"stop-below", SIGTTIN, Stdio::piped, TerminalStop::read, 60s},
        {"stop-below", SIGTTOU, Stdio::null, TerminalStop::write, 60s},
        {"stop-below", SIGSTOP, Stdio::piped, TerminalStop::none, 500ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + sigabbrev_np(c.signal) +
                     (c.output == Stdio::piped ? " piped" : " not piped"));
        Child started = Child::spawn(test_child_command({c.mode, std::to_string(c.signal)})
                                         .stdout_mode(c.output)
                                         .stderr_mode(c.output));
        const Output output = started.wait_with_output(c.limit);
        EXPECT_EQ(output.terminal_stop, c.stop);
        EXPECT_EQ(output.timed_out, c.stop == TerminalStop::none);
        EXPECT_EQ(output.exit_code, -1);
    }
}

}  // namespace
}  // namespace platform
