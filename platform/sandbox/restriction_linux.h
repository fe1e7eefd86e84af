// Inside the platform layer, Linux: the restriction that a sandbox's keeper takes for itself and
// every child it starts, prepared whole beforehand, since the keeper may only make system calls.
#pragma once

#include <linux/filter.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/after_fork_linux.h"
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

// The three below make system calls only, so that the keeper and its children can run them after
// a fork (platform/after_fork_linux.h).

// Where the keeper has mounted pseudo-terminals of its own: writes to them, and to the device
// that makes them, are allowed too. Returns 0 or the errno of the step that failed.
PLATFORM_AFTER_FORK int allow_own_pseudo_terminals(int ruleset, std::uint64_t handled);

// Restricts the calling thread, and what it starts afterwards, for good: no capabilities, no new
// privileges, the Landlock ruleset (a descriptor of the restriction's). Returns 0 or the errno of
// the step that failed.
PLATFORM_AFTER_FORK int take_restriction(int ruleset);

// Installs the children's filter, a restriction's `program`, on the calling thread, which must
// have taken the restriction. Returns 0 or the errno.
PLATFORM_AFTER_FORK int take_child_filter(const sock_fprog& filter);

}  // namespace platform
