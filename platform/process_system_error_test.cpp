// POSIX: what the process layer does when the system fails it half-way: a read error on a child's
// output pipe, and a spawn that runs out of descriptors after its first pipe. The failures are
// injected by standing in for read(2) and pipe2(2) in this program.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/os_error.h"
#include "platform/process.h"

namespace {

// Once armed, every read of a pipe fails after one of them has returned data.
std::atomic<bool> pipe_reads_fail_after_data{false};
std::atomic<bool> pipe_data_read{false};
// Counts the pipe2 calls that still succeed; the next one fails with EMFILE. -1: none fails.
std::atomic<int> pipes_before_exhaustion{-1};

bool is_pipe(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

}  // namespace

// The system's read, or EIO on a pipe once armed and some data has come through.
extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    const bool watched = pipe_reads_fail_after_data && is_pipe(fd);
    if (watched && pipe_data_read) {
        errno = EIO;
        return -1;
    }
    using Read = ssize_t (*)(int, void*, size_t);
    static const auto real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    const ssize_t result = real(fd, buffer, count);
    if (watched && result > 0) {
        pipe_data_read = true;
    }
    return result;
}

// The system's pipe2, or EMFILE once the armed number of pipes has been made.
extern "C" int pipe2(int fds[2], int flags) {
    int left = pipes_before_exhaustion.load();
    while (left >= 0 && !pipes_before_exhaustion.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) {
        errno = EMFILE;
        return -1;
    }
    using Pipe2 = int (*)(int*, int);
    static const auto real = reinterpret_cast<Pipe2>(::dlsym(RTLD_NEXT, "pipe2"));
    return real(fds, flags);
}

namespace platform {
namespace {

// The descriptors this process has open, by number.
std::string open_descriptors() {
    std::string listing;
    for (int fd = 0; fd < 1024; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) {
            listing += std::to_string(fd) + ' ';
        }
    }
    return listing;
}

// A stream whose reading failed counts as empty, not as the part read before the error; the run
// still ends with the child's status, without an error and without waiting for ever on the
// pipe it gave up.
TEST(SystemError, ReadErrorOnTheOutputLeavesItEmptyAndKeepsTheExitCode) {
    Command command(PLATFORM_TEST_CHILD);
    command.arg("print").arg("lost to the read error");
    pipe_data_read = false;
    pipe_reads_fail_after_data = true;
    const Output output = run(command);
    pipe_reads_fail_after_data = false;
    ASSERT_TRUE(pipe_data_read) << "the error came before any data";
    EXPECT_EQ(output.exit_code, 0);
    EXPECT_EQ(output.stdout_bytes, "");
    EXPECT_EQ(output.stderr_bytes, "");
    EXPECT_FALSE(output.timed_out);
}

// Out of descriptors after the first of three pipes: the spawn says why, starts nothing and
// leaves no descriptor of the pipe it had made open.
TEST(SystemError, SpawnOutOfDescriptorsPartWayLeavesNothingOpen) {
    Command command(PLATFORM_TEST_CHILD);
    command.arg("exit").arg("0");
    const std::string before = open_descriptors();
    pipes_before_exhaustion = 1;
    std::string description = "(started)";
    try {
        run(command);
    } catch (const std::system_error& error) {
        description = describe(error);
    }
    pipes_before_exhaustion = -1;
    EXPECT_EQ(description, "Too many open files (os error 24)");
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace platform
