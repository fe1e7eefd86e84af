// Inside the platform layer, Linux: the restriction that a sandbox's keeper takes for itself and
// every child it starts, prepared whole beforehand, since the keeper may only make system calls.
#pragma once

#include <linux/filter.h>

#include <filesystem>
#include <vector>

#include "platform/owned_fd_posix.h"

namespace platform {

// A Landlock ruleset and a seccomp program. Moving it keeps `program` pointing at `filter`.
struct Restriction {
    OwnedFd ruleset;
    std::vector<sock_filter> filter;
    sock_fprog program;
};

// Writes beneath `writable` and /dev/shm, to the null devices, /dev/tty and this process's
// terminals; where the kernel scopes them, signals and abstract unix sockets; and the ioctls that
// type into a terminal. Throws std::system_error naming the directory it failed on.
Restriction prepare_restriction(const std::vector<std::filesystem::path>& writable);

// Restricts the calling thread, and what it starts afterwards, for good. Async-signal-safe:
// returns 0 or the errno of the step that failed.
int take_restriction(const Restriction& restriction);

}  // namespace platform
