// Inside the platform layer, Linux: the namespaces a sandbox's keeper makes for its children
// where the kernel lets it make a user namespace: a view of the file system in which only the
// writable directories can change and the user's pathname sockets are masked, a network with a
// loopback alone, System V IPC and pseudo-terminals of the sandbox's own, and a process
// namespace whose init is not a child of the sandbox, so that whatever the children leave behind
// goes with it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/after_fork_linux.h"

namespace platform {

// Everything the keeper needs, prepared before it is forked.
struct NamespacePlan {
    std::string uid_map;  // "UID UID 1": the user is themself inside
    std::string gid_map;
    // Stay writable, each with whatever is beneath it; a missing one is skipped.
    std::vector<std::string> writable;
    // The pid after which the process namespace's pids start, in decimal: drawn at random, so
    // that pids of the sandboxes that run at the same time differ (tools name files after their
    // pid in a temporary directory that every sandbox shares).
    std::string last_pid;
    // Pathname sockets of this machine outside `writable`, each masked by the null device: a
    // connection to one is refused.
    std::vector<std::string> masked_sockets;
};

// What the keeper reads of a plan: C strings and null-terminated arrays of them, which code that
// runs after a fork reads without a call (platform/after_fork_linux.h). It points into the plan,
// which must outlive it, and is not copied, so that its arrays stay where they are.
struct PlanInKeeper {
    explicit PlanInKeeper(const NamespacePlan& plan);
    PlanInKeeper(const PlanInKeeper&) = delete;
    PlanInKeeper& operator=(const PlanInKeeper&) = delete;

    std::vector<const char*> writable_list;
    std::vector<const char*> masked_socket_list;
    const char* uid_map;
    const char* gid_map;
    const char* last_pid;
    const char* const* writable;        // writable_list's, null-terminated
    const char* const* masked_sockets;  // masked_socket_list's, null-terminated
};

// Plans the namespaces of a sandbox whose children write beneath `writable`: the pathname
// sockets are those the kernel lists as bound now. Throws PathError when /proc does not list
// them, std::system_error when a writable directory cannot be resolved.
NamespacePlan plan_namespaces(const std::vector<std::filesystem::path>& writable);

// The step of entering the namespaces that failed, for the message.
enum class NamespaceStep : std::int32_t {
    none,
    map_user,
    unshare,
    private_mounts,
    mask_socket,
    bind_writable,
    read_only,
    writable_again,
    pseudo_terminals,
    loopback,
    process_namespace,
    init,
    process_list,
};

// What entering the namespaces gave.
struct NamespaceOutcome {
    // 0 when the namespaces were made; else the errno with which the kernel refused a user
    // namespace (EPERM, ENOSPC, EINVAL, ENOSYS), and the caller goes on without namespaces.
    std::int32_t refused = 0;
    // The init of the process namespace, a child of the keeper's parent; 0 when none was made.
    std::int32_t init = 0;
    NamespaceStep failed = NamespaceStep::none;
};

// In the keeper, single-threaded: makes the namespaces, and the process namespace's init, which
// ends with every process of that namespace once nobody holds the write end of `lifeline` (the
// keeper's parent holds it). Makes system calls only, so that it can run after a fork
// (platform/after_fork_linux.h): returns 0, or the errno of the step named in `outcome.failed`;
// a refused user namespace is no failure.
PLATFORM_AFTER_FORK int enter_namespaces(const PlanInKeeper& plan, int lifeline,
                                         NamespaceOutcome& outcome);

// Words for a failed step ("masking a pathname socket").
const char* describe(NamespaceStep step);

}  // namespace platform
