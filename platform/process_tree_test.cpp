// A child leads its own process tree on every OS: ending it ends the tree, a pipe held outside
// the tree never holds the wait, and released children are ended on request.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/testing/test_processes.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The first line of the child's stdout: the ids `tree` prints, its grandchild's and its own.
struct TreeIds {
    ProcessId grandchild = 0;
    ProcessId leader = 0;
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

// A grandchild in the tree is ended with it at the limit; one that left the tree is not, and
// the pipes it holds do not keep the wait going until it exits (it lives for 20 s). The limit
// starts once the grandchild is settled, so a slow machine changes nothing.
TEST(ProcessTree, TimeLimitEndsTheTreeAndNeverWaitsForPipesHeldOutsideIt) {
    struct Case {
        const char* how;
        bool output_held;
        bool grandchild_survives;
    };
    const Case cases[] = {
        {"stay", false, false},
        {"exit", true, false},
        {"leave", true, k_grandchild_can_leave_tree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Child started = Child::spawn(test_child_command({"tree", c.how})
                                         .stdout_mode(Stdio::piped)
                                         .stderr_mode(Stdio::piped));
        std::optional<PipeEnd> out = started.take_stdout();
        ASSERT_TRUE(out);
        const auto [grandchild, leader] = read_tree_ids(*out);
        out->close();
        // A child that exits has done so before the limit starts: a sanitizer-built child
        // spends a while in its exit on a loaded machine.
        if (c.output_held) {
            EXPECT_TRUE(eventually([leader = leader] { return !is_running(leader); }));
        }
        const Clock::time_point start = Clock::now();
        const Output output = started.wait_with_output(1s);
        EXPECT_LT(Clock::now() - start, 10s);
        EXPECT_TRUE(output.timed_out);
        EXPECT_EQ(output.output_held, c.output_held);
        EXPECT_EQ(output.exit_code, c.output_held ? 0 : k_killed_exit_code);
        if (c.grandchild_survives) {
            EXPECT_TRUE(is_running(grandchild));
            end_process(grandchild);
        } else {
            EXPECT_TRUE(eventually([&] { return !is_running(grandchild); }));
        }
    }
}

// kill() and the tree handle, from another thread, end the grandchildren too, and return once
// the child has ended, so that nothing it was doing completes afterwards; once the child is
// reaped, ending its tree does nothing.
TEST(ProcessTree, KillAndTheTreeHandleEndEveryProcessOfTheTree) {
    for (const bool through_handle : {false, true}) {
        SCOPED_TRACE(through_handle ? "tree handle" : "kill");
        Child started =
            Child::spawn(test_child_command({"tree", "stay"}).stdout_mode(Stdio::piped));
        std::optional<PipeEnd> out = started.take_stdout();
        ASSERT_TRUE(out);
        const ProcessId grandchild = read_tree_ids(*out).grandchild;
        EXPECT_EQ(started.try_wait(), std::nullopt);
        const std::shared_ptr<ProcessTree> tree = started.tree();
        if (through_handle) {
            std::thread([&] { tree->end(); }).join();
        } else {
            started.kill();
        }
        EXPECT_EQ(started.try_wait(), std::optional<ExitCode>(k_killed_exit_code));
        EXPECT_TRUE(eventually([&] { return !is_running(grandchild); }));
        EXPECT_NO_THROW(tree->end());
        EXPECT_NO_THROW(started.kill());
        EXPECT_EQ(started.wait(), k_killed_exit_code);
    }
}

// A released child that would run for ever is no longer ended through its tree handle, but on
// request with its whole tree, and reaped; a second request finds nothing to do.
TEST(ProcessTree, EndReleasedChildrenEndsTheTreesOfReleasedChildrenStillRunning) {
    TreeIds ids;
    std::shared_ptr<ProcessTree> tree;
    {
        Child running =
            Child::spawn(test_child_command({"tree", "stay"}).stdout_mode(Stdio::piped));
        std::optional<PipeEnd> out = running.take_stdout();
        ASSERT_TRUE(out);
        ids = read_tree_ids(*out);
        tree = running.tree();
    }
    EXPECT_NO_THROW(tree->end());
    // On Windows the handle holds the leader's process, which would then never be reaped.
    tree.reset();
    ASSERT_TRUE(is_running(ids.leader));
    ASSERT_TRUE(is_running(ids.grandchild));
    end_released_children();
    EXPECT_FALSE(is_running(ids.leader));
    EXPECT_TRUE(eventually([&] { return is_reaped(ids.leader); }));
    EXPECT_TRUE(eventually([&] { return !is_running(ids.grandchild); }));
    EXPECT_NO_THROW(end_released_children());
}

}  // namespace
}  // namespace platform
