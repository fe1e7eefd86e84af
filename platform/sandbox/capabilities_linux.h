// Inside the platform layer, Linux: the capabilities a sandbox's keeper gives up before it
// starts a child, so that a child run as root holds none of root's powers.
#pragma once

namespace platform {

// Empties the calling thread's bounding set (where it may: that takes CAP_SETPCAP, which a
// process without capabilities has no use for), its ambient set, and its effective, permitted
// and inheritable sets. With no new privileges set afterwards, nothing it executes gets any back.
// Async-signal-safe: returns 0 or the errno of the step that failed.
int drop_capabilities();

}  // namespace platform
