// Inside the platform layer, Linux: the restriction that a sandbox's keeper takes for itself and
// every child it starts, prepared whole beforehand, since the keeper may only make system calls.
#pragma once

#include <linux/filter.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/owned_fd_posix.h"

namespace platform {

// A Landlock ruleset, the write rights it handles, and the seccomp program of the children.
// Moving it keeps `program` pointing at `filter`.
struct Restriction {
    OwnedFd ruleset;
    std::uint64_t handled = 0;
    std::vector<sock_filter> filter;
    sock_fprog program{};
};

// Writes beneath `writable` and /dev/shm, to the null devices, /dev/tty and this process's
// terminals; where the kernel scopes them, signals and abstract unix sockets; where its Landlock
// controls them, pathname unix sockets beneath `writable` alone; and the children's filter.
// Throws std::system_error naming the directory it failed on.
Restriction prepare_restriction(const std::vector<std::filesystem::path>& writable);

// Where the keeper has mounted pseudo-terminals of its own: writes to them, and to the device
// that makes them, are allowed too. Async-signal-safe: returns 0 or the errno of the step that
// failed.
int allow_own_pseudo_terminals(int ruleset, std::uint64_t handled);

// Restricts the calling thread, and what it starts afterwards, for good: no capabilities, no new
// privileges, the Landlock ruleset (a descriptor of the restriction's). Async-signal-safe: returns
// 0 or the errno of the step that failed.
int take_restriction(int ruleset);

// Installs the children's filter on the calling thread, which must have taken the restriction.
// Async-signal-safe: returns 0 or the errno.
int take_child_filter(const Restriction& restriction);

}  // namespace platform
