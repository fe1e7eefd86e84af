// POSIX: what the system tells of the processes in one process group, for the process layer.
#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace platform {

// One process of a group: its id, whether the kernel holds it stopped by a signal, and whether
// the stop signals of the terminal (SIGTTIN for a read, SIGTTOU for a write) would stop it: not
// when it ignores, blocks or handles them.
struct GroupMember {
    pid_t pid = -1;
    bool stopped = false;
    bool stops_on_terminal_read = true;
    bool stops_on_terminal_write = true;
};

// The live processes of process group `group` (zombies left out), or nullopt where the system
// does not list its processes (no /proc). A process that ends while it is listed may be missed.
// Throws std::system_error when the list cannot be read.
std::optional<std::vector<GroupMember>> group_members(pid_t group);

// When process `pid` started (clock ticks since boot), which tells it from a later process given
// the same id; nullopt when it is gone or the system does not say (no /proc).
std::optional<unsigned long long> process_start_time(pid_t pid);

}  // namespace platform
