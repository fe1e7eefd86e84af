// Inside the platform layer, Linux: the capabilities a sandbox's keeper gives up before it
// starts a child, so that a child run as root holds none of root's powers.
#pragma once

#include "platform/after_fork_linux.h"

namespace platform {

// Empties the calling thread's bounding set (where it may: that takes CAP_SETPCAP, which a
// process without capabilities has no use for), its ambient set, and its effective, permitted
// and inheritable sets. With no new privileges set afterwards, nothing it executes gets any back.
// Makes system calls only, so that it can run after a fork (platform/after_fork_linux.h): returns
// 0 or the errno of the step that failed.
PLATFORM_AFTER_FORK int drop_capabilities();

}  // namespace platform
