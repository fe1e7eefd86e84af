// Inside the platform layer, Linux: the seccomp program every child of a sandbox runs under, for
// what Landlock cannot express: requests that take over or break a terminal, controls of other
// processes, and children made for this process behind its back.
#pragma once

#include <linux/filter.h>

#include <vector>

namespace platform {

// Refuses with EPERM, whichever system call table the caller uses:
// - the terminal requests that type into a terminal (TIOCSTI, TIOCLINUX), take one over
//   (TIOCSCTTY stealing it, TIOCCONS, TIOCSPGRP, TIOCEXCL) or break it (TIOCSETD, TIOCVHANGUP);
// - resource limits, priorities, scheduling and I/O priorities set on any process but the
//   caller (named by 0), and priorities set for a whole user;
// - clone with CLONE_PARENT, which would make a child of the sandbox's starter; clone3, whose
//   flags a filter cannot read, fails with ENOSYS, so that the C library falls back to clone.
// A caller of an architecture the kernel should not offer here is refused everything.
std::vector<sock_filter> child_filter();

}  // namespace platform
