// Inside the platform layer, Linux: the children of this process that a sandbox's keeper handed
// over as new ones, so that a keeper, which a child of its sandbox may control, cannot hand over
// any other process: not one outside this process's children, which this process would later end
// as a group, and not one of its children twice.
#pragma once

#include <sys/types.h>

namespace platform {

// Takes `pid` as a new child: true when it is a child of this process that has not been reaped
// and is not claimed already. Needs nothing of /proc, so a process file system that cannot be
// read (no descriptor left, hidden, another pid namespace's) makes no child unclaimable.
bool claim_child(pid_t pid);

// `pid`, a child of this process, has been reaped: its id may be a new child's.
void forget_child(pid_t pid);

}  // namespace platform
