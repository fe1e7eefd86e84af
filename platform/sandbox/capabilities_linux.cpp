// Linux: giving up every capability, with the system calls alone (the keeper may make no other,
// and runs nothing instrumented: platform/after_fork_linux.h).
#include "platform/sandbox/capabilities_linux.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/after_fork_linux.h"

namespace platform {
namespace {

using CapabilitySets = __user_cap_data_struct[_LINUX_CAPABILITY_U32S_3];

PLATFORM_AFTER_FORK int read_sets(CapabilitySets& sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, &sets) == 0 ? 0 : errno;
}

PLATFORM_AFTER_FORK bool effective(const CapabilitySets& sets, unsigned capability) {
    return (sets[capability / 32].effective & (1U << (capability % 32))) != 0;
}

// Every capability the kernel knows, up to the first it calls invalid.
PLATFORM_AFTER_FORK int empty_bounding_set() {
    for (unsigned long capability = 0;; ++capability) {
        if (after_fork::prctl(PR_CAPBSET_READ, capability) < 0) {
            return errno == EINVAL ? 0 : errno;
        }
        if (after_fork::prctl(PR_CAPBSET_DROP, capability) != 0) {
            return errno;
        }
    }
}

}  // namespace

PLATFORM_AFTER_FORK int drop_capabilities() {
    CapabilitySets sets{};
    if (const int error = read_sets(sets); error != 0) {
        return error;
    }
    if (effective(sets, CAP_SETPCAP)) {
        if (const int error = empty_bounding_set(); error != 0) {
            return error;
        }
    }
    if (after_fork::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL) != 0) {
        return errno;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    CapabilitySets none{};
    return ::syscall(SYS_capset, &header, &none) == 0 ? 0 : errno;
}

}  // namespace platform
