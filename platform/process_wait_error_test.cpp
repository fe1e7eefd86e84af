// POSIX: a wait that fails after the child started ends the child's tree, reaps the child and
// says that waiting failed. The failure is injected by standing in for poll(2) in this program.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/os_error.h"
#include "platform/process.h"

namespace {

std::atomic<bool> poll_fails{false};

}  // namespace

// The system's poll, or EIO once armed.
extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
    if (poll_fails) {
        errno = EIO;
        return -1;
    }
    using Poll = int (*)(pollfd*, nfds_t, int);
    static const auto real = reinterpret_cast<Poll>(::dlsym(RTLD_NEXT, "poll"));
    return real(fds, count, timeout);
}

namespace platform {
namespace {

using namespace std::chrono_literals;

bool is_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    return line[line.rfind(')') + 2] == 'Z';
}

TEST(WaitError, FailedPollEndsTheTreeReapsTheChildAndSaysWaitingFailed) {
    Command command(PLATFORM_TEST_CHILD);
    command.arg("tree").arg("stay").stdout_mode(Stdio::piped).stderr_mode(Stdio::piped);
    Child child = Child::spawn(command);
    std::string line;
    {
        std::optional<PipeEnd> out = child.take_stdout();
        ASSERT_TRUE(out);
        char byte = 0;
        while (out->read(std::span(&byte, 1)) == 1 && byte != '\n') {
            line += byte;
        }
    }
    const pid_t grandchild = std::stoi(line);
    poll_fails = true;
    std::string description = "(no error)";
    try {
        child.wait_with_output(10s);
    } catch (const WaitError& error) {
        description = describe(error);
    }
    poll_fails = false;
    EXPECT_EQ(description, "Input/output error (os error 5)");
    // Reaped: the status is known without waiting.
    EXPECT_EQ(child.try_wait(), std::optional<ExitCode>(-1));
    for (int attempt = 0; attempt < 500 && !is_gone(grandchild); ++attempt) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(is_gone(grandchild));
}

}  // namespace
}  // namespace platform
