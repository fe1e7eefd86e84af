// Linux: a sandbox's keeper, which a child of its sandbox may control, hands over a process as
// a new child; only an unreaped child of this process that nobody claimed yet is taken, so that
// no other process (one this process would later end as a group) and no child twice.
#include "platform/sandbox/child_claims_linux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/process.h"
#include "platform/testing/test_processes.h"

namespace platform {
namespace {

pid_t started_pid(Child& child) {
    return static_cast<pid_t>(std::stoll(child.take_stdout()->read_to_end()));
}

TEST(ChildClaims, OnlyAnUnreapedChildThatNobodyClaimedIsTaken) {
    Child running = Child::spawn(test_child_command({"tree", "stay"}).stdout_mode(Stdio::piped));
    std::string ids;
    char byte = 0;
    PipeEnd out = *running.take_stdout();
    while (out.read(std::span(&byte, 1)) == 1 && byte != '\n') {
        ids += byte;
    }
    std::size_t after_grandchild = 0;
    const pid_t grandchild = std::stoi(ids, &after_grandchild);
    const pid_t child = std::stoi(ids.substr(after_grandchild));
    Child reaped = Child::spawn(test_child_command({"pid"}).stdout_mode(Stdio::piped));
    const pid_t reaped_pid = started_pid(reaped);
    reaped.wait();

    struct Case {
        const char* process;
        pid_t pid;
        bool taken;
    };
    const Case cases[] = {
        {"pid 1", 1, false},
        {"the process that started this one", ::getppid(), false},
        {"this process", ::getpid(), false},
        {"a child of a child", grandchild, false},
        {"a reaped child", reaped_pid, false},
        {"no process", 0, false},
        {"a running child", child, true},
        {"that child again", child, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.process);
        EXPECT_EQ(claim_child(c.pid), c.taken);
    }
    running.kill();
    running.wait();
}

}  // namespace
}  // namespace platform
