// POSIX: what the system tells of the processes in one process group, for the process layer.
#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace platform {

// One process of a group: its id, and where the system shows its state (not for a process that
// /proc hides from this one: another user's under hidepid=1, one this process may not trace),
// whether the kernel holds it stopped by a signal, and whether the stop signals of the terminal
// (SIGTTIN for a read, SIGTTOU for a write) would stop it: not when it ignores, blocks or handles
// them.
struct GroupMember {
    pid_t pid = -1;
    bool state_shown = true;
    bool stopped = false;
    bool stops_on_terminal_read = true;
    bool stops_on_terminal_write = true;
};

// The live processes of process group `group` (zombies left out), or nullopt where this process
// cannot see every process of its pid namespace: no /proc, a /proc that is not this namespace's
// process file system (a tmpfs over it, another namespace's), or one that hides the processes of
// other users (hidepid=2). A process that ends while it is listed may be missed. Throws
// std::system_error when the list cannot be read (no descriptor left, say).
std::optional<std::vector<GroupMember>> group_members(pid_t group);

}  // namespace platform
