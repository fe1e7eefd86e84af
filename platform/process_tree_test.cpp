// POSIX: a child leads its own process tree; ending it ends the tree, released children are
// reaped, and a pipe held outside the tree never holds the wait.
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Command child(std::initializer_list<std::string> args) {
    Command command(PLATFORM_TEST_CHILD);
    for (const std::string& arg : args) {
        command.arg(arg);
    }
    return command;
}

// The process's state letter from /proc, or '-' when the process is gone.
char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return '-';
    }
    const std::size_t close = line.rfind(')');
    return close + 2 < line.size() ? line[close + 2] : '?';
}

// Running in any state but the zombie's. A grandchild ended by the tree's end may stay a zombie
// where the container's first process does not reap, which is not this process's to change.
bool is_alive(pid_t pid) {
    const char state = process_state(pid);
    return state != '-' && state != 'Z';
}

// Waits up to 10 s for `done`: the background work the tests watch needs well under that.
template <typename Predicate>
bool eventually(Predicate done) {
    const Clock::time_point give_up = Clock::now() + 10s;
    while (!done()) {
        if (Clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The first line of the child's stdout: the ids `tree` prints, its grandchild's and its own.
struct TreeIds {
    pid_t grandchild = 0;
    pid_t leader = 0;
};

TreeIds read_tree_ids(PipeEnd& out) {
    std::string line;
    char byte = 0;
    while (out.read(std::span(&byte, 1)) == 1 && byte != '\n') {
        line += byte;
    }
    TreeIds ids;
    std::istringstream(line) >> ids.grandchild >> ids.leader;
    return ids;
}

pid_t read_grandchild(PipeEnd& out) {
    return read_tree_ids(out).grandchild;
}

// A grandchild in the tree is ended with it at the limit; one that left the tree is not, and
// the pipes it holds do not keep the wait going until it exits (it lives for 20 s). The limit
// starts once the grandchild is settled, so a slow machine changes nothing.
TEST(ProcessTree, TimeLimitEndsTheTreeAndNeverWaitsForPipesHeldOutsideIt) {
    struct Case {
        const char* how;
        bool output_held;
        bool grandchild_survives;
    };
    const Case cases[] = {{"stay", false, false}, {"exit", true, false}, {"leave", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Child started = Child::spawn(
            child({"tree", c.how}).stdout_mode(Stdio::piped).stderr_mode(Stdio::piped));
        std::optional<PipeEnd> out = started.take_stdout();
        ASSERT_TRUE(out);
        const auto [grandchild, leader] = read_tree_ids(*out);
        out->close();
        // A child that exits has done so before the limit starts: a sanitizer-built child
        // spends a while in its exit on a loaded machine.
        if (c.output_held) {
            EXPECT_TRUE(eventually([leader = leader] { return process_state(leader) == 'Z'; }));
        }
        const Clock::time_point start = Clock::now();
        const Output output = started.wait_with_output(1s);
        EXPECT_LT(Clock::now() - start, 10s);
        EXPECT_TRUE(output.timed_out);
        EXPECT_EQ(output.output_held, c.output_held);
        if (c.grandchild_survives) {
            EXPECT_TRUE(is_alive(grandchild));
            ::kill(grandchild, SIGKILL);
        } else {
            EXPECT_TRUE(eventually([&] { return !is_alive(grandchild); }));
        }
    }
}

// kill() and the tree handle, from another thread, end the grandchildren too, and return once
// the child has ended, so that nothing it was doing completes afterwards; once the child is
// reaped, ending its tree does nothing.
TEST(ProcessTree, KillAndTheTreeHandleEndEveryProcessOfTheTree) {
    for (const bool through_handle : {false, true}) {
        SCOPED_TRACE(through_handle ? "tree handle" : "kill");
        Child started = Child::spawn(child({"tree", "stay"}).stdout_mode(Stdio::piped));
        std::optional<PipeEnd> out = started.take_stdout();
        ASSERT_TRUE(out);
        const pid_t grandchild = read_grandchild(*out);
        const std::shared_ptr<ProcessTree> tree = started.tree();
        if (through_handle) {
            std::thread([&] { tree->end(); }).join();
        } else {
            started.kill();
        }
        EXPECT_EQ(started.try_wait(), std::optional<ExitCode>(-1));
        EXPECT_TRUE(eventually([&] { return !is_alive(grandchild); }));
        EXPECT_NO_THROW(tree->end());
    }
}

// A released child is left running, and reaped once it ends instead of staying a zombie.
TEST(ProcessTree, ReleasedChildIsReapedOnceItEnds) {
    pid_t pid = -1;
    std::shared_ptr<ProcessTree> tree;
    {
        Child released = Child::spawn(child({"pid"}).stdout_mode(Stdio::piped));
        pid = std::stoi(released.take_stdout()->read_to_end());
        tree = released.tree();
    }
    EXPECT_TRUE(eventually([&] { return process_state(pid) == '-'; })) << process_state(pid);
    EXPECT_NO_THROW(tree->end());
}

}  // namespace
}  // namespace platform
