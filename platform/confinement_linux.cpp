// Linux: the restriction a sandbox's children live under, a Landlock ruleset and a seccomp
// filter, prepared whole in this process and taken by the sandbox's keeper.
#include <fcntl.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/after_fork_linux.h"
#include "platform/os_error.h"
#include "platform/sandbox/capabilities_linux.h"
#include "platform/sandbox/restriction_linux.h"
#include "platform/sandbox/sandbox_linux.h"
#include "platform/sandbox/seccomp_filter_linux.h"

namespace platform {
namespace {

// Rights and scopes newer than the oldest headers this builds with; each is handled only where
// the kernel's ABI knows it, since a ruleset that names an unknown one is refused.
constexpr std::uint64_t k_access_truncate = 1ULL << 14;            // ABI 3
constexpr std::uint64_t k_access_ioctl_dev = 1ULL << 15;           // ABI 5
constexpr std::uint64_t k_scope_abstract_unix_socket = 1ULL << 0;  // ABI 6
constexpr std::uint64_t k_scope_signal = 1ULL << 1;                // ABI 6

// The ruleset's attributes as ABI 6 knows them. An older kernel takes the whole structure as
// long as what it does not know is zero.
struct RulesetAttributes {
    std::uint64_t handled_access_fs = 0;
    std::uint64_t handled_access_net = 0;
    std::uint64_t scoped = 0;
};

// Making, filling and removing files and directories: everything that changes the file system
// beneath a directory.
constexpr std::uint64_t k_change_tree_rights =
    LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_SYM |
    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR;

// Writing into a file that exists. Device ioctls count among them: they change a device's state,
// so they are allowed where writing to a device is.
constexpr std::uint64_t k_write_rights =
    LANDLOCK_ACCESS_FS_WRITE_FILE | k_access_truncate | k_access_ioctl_dev;

// The devices every program may write to; and where named semaphores and shared memory live.
constexpr const char* k_writable_devices[] = {"/dev/null", "/dev/zero", "/dev/full", "/dev/tty"};
constexpr const char* k_shared_memory = "/dev/shm";

struct Abi {
    int version;
    int error;
};

Abi landlock_abi() {
    const long version =
        ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return Abi{static_cast<int>(version), version < 0 ? errno : 0};
}

const Abi& kernel_abi() {
    static const Abi abi = landlock_abi();
    return abi;
}

// Connecting to a pathname unix socket, where both the headers and the kernel know the right; a
// number typed in by hand could mean another right on a kernel that took it for something else.
#ifdef LANDLOCK_ACCESS_FS_RESOLVE_UNIX
constexpr std::uint64_t k_access_resolve_unix = LANDLOCK_ACCESS_FS_RESOLVE_UNIX;
constexpr int k_abi_resolve_unix = 9;
#else
constexpr std::uint64_t k_access_resolve_unix = 0;
constexpr int k_abi_resolve_unix = std::numeric_limits<int>::max();
#endif

// Every write right that the kernel's ABI knows, and connecting to pathname sockets where it
// knows that; reading and executing stay unhandled, so they stay allowed everywhere.
std::uint64_t handled_rights(int abi) {
    std::uint64_t rights = k_change_tree_rights | LANDLOCK_ACCESS_FS_WRITE_FILE;
    if (abi >= 2) {
        rights |= LANDLOCK_ACCESS_FS_REFER;
    }
    if (abi >= 3) {
        rights |= k_access_truncate;
    }
    if (abi >= 5) {
        rights |= k_access_ioctl_dev;
    }
    if (abi >= k_abi_resolve_unix) {
        rights |= k_access_resolve_unix;
    }
    return rights;
}

std::system_error error_about(const std::filesystem::path& path, int code) {
    return std::system_error(code, os_category(), "confining writes to " + path.string());
}

// Allows `rights` (as far as the ruleset handles them) on `path` and beneath it. A missing
// device is nothing to allow; a missing directory of the caller's is an error.
void allow(const OwnedFd& ruleset, const std::filesystem::path& path, std::uint64_t rights,
           std::uint64_t handled, bool may_be_missing) {
    const OwnedFd beneath(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (beneath.get() < 0) {
        if (may_be_missing && errno == ENOENT) {
            return;
        }
        throw error_about(path, errno);
    }
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights & handled;
    rule.parent_fd = beneath.get();
    if (::syscall(SYS_landlock_add_rule, ruleset.get(), LANDLOCK_RULE_PATH_BENEATH, &rule, 0) !=
        0) {
        throw error_about(path, errno);
    }
}

// The terminals this process was given as its standard streams, which its children share.
void allow_own_terminals(const OwnedFd& ruleset, std::uint64_t handled) {
    for (int stream = 0; stream <= 2; ++stream) {
        if (::isatty(stream) == 1) {
            allow(ruleset, "/proc/self/fd/" + std::to_string(stream), k_write_rights, handled,
                  false);
        }
    }
}

// Creating the ruleset restricts nobody: only restricting a process with it does.
OwnedFd make_ruleset(const std::vector<std::filesystem::path>& writable) {
    const int abi = kernel_abi().version;
    if (abi < 0) {
        throw os_error(kernel_abi().error);
    }
    const std::uint64_t handled = handled_rights(abi);
    RulesetAttributes attributes;
    attributes.handled_access_fs = handled;
    if (abi >= 6) {
        attributes.scoped = k_scope_abstract_unix_socket | k_scope_signal;
    }
    OwnedFd ruleset(static_cast<int>(
        ::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0)));
    if (ruleset.get() < 0) {
        throw os_error(errno);
    }
    for (const std::filesystem::path& directory : writable) {
        allow(ruleset, directory, handled, handled, false);
    }
    allow(ruleset, k_shared_memory, handled, handled, true);
    for (const char* device : k_writable_devices) {
        allow(ruleset, device, k_write_rights, handled, true);
    }
    allow_own_terminals(ruleset, handled);
    return ruleset;
}

// The home directory that the password database names, which a tool that ignores HOME finds.
std::optional<std::filesystem::path> password_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(entry.pw_dir);
}

// Whether `inner` is `outer` or lies beneath it, both resolved.
bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    std::error_code ignored;
    const std::filesystem::path resolved_outer = std::filesystem::weakly_canonical(outer, ignored);
    const std::filesystem::path relative =
        std::filesystem::weakly_canonical(inner, ignored).lexically_relative(resolved_outer);
    return !relative.empty() && *relative.begin() != "..";
}

bool seccomp_filters_available() {
    return ::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0;
}

}  // namespace

std::optional<std::string> landlock_shortfall(int abi, int error) {
    if (abi >= 2) {
        return std::nullopt;
    }
    if (abi == 1) {
        return "the kernel's Landlock cannot rename between directories (ABI 1)";
    }
    // ENOSYS: built without Landlock; EOPNOTSUPP: built with it, but not enabled at boot.
    if (error == ENOSYS || error == EOPNOTSUPP) {
        return "kernel without Landlock";
    }
    return "Landlock refused: " + describe(os_error(error));
}

const std::optional<std::string>& confinement_unavailable() {
    static const std::optional<std::string> reason = []() -> std::optional<std::string> {
        if (std::optional<std::string> shortfall =
                landlock_shortfall(kernel_abi().version, kernel_abi().error)) {
            return shortfall;
        }
        if (!seccomp_filters_available()) {
            return "kernel without seccomp filters";
        }
        return std::nullopt;
    }();
    return reason;
}

bool confinement_scopes_processes() {
    return !confinement_unavailable() && kernel_abi().version >= 6;
}

std::vector<ConfinementLayer> confinement_layers() {
    if (confinement_unavailable()) {
        return {};
    }
    const int abi = kernel_abi().version;
    const std::string landlock_abi = "the kernel's Landlock is ABI " + std::to_string(abi);
    std::optional<std::string> namespaces = namespaces_missing();
    if (namespaces) {
        *namespaces +=
            ": the user's pathname sockets, network and processes stay in sight, no "
            "pseudo-terminal can be made, and what detaches from a tool is ended only "
            "where signals are scoped";
    }
    std::optional<std::string> pathname_sockets;
    if (k_abi_resolve_unix == std::numeric_limits<int>::max()) {
        pathname_sockets = "built with headers that lack Landlock's right for them";
    } else if (abi < k_abi_resolve_unix) {
        pathname_sockets = landlock_abi + "; the right needs ABI 9";
    }
    std::optional<std::string> scopes;
    if (abi < 6) {
        scopes = landlock_abi + "; scopes need ABI 6";
    }
    return {
        {"namespaces (user, mount, network, IPC, process)", namespaces},
        {"capabilities dropped", std::nullopt},
        {"Landlock: files and devices", std::nullopt},
        {"Landlock: signals and abstract sockets scoped", scopes},
        {"Landlock: pathname sockets", pathname_sockets},
        {"seccomp: terminal requests, process controls, CLONE_PARENT", std::nullopt},
    };
}

std::string confinement_layers_trace() {
    std::string text;
    for (const ConfinementLayer& layer : confinement_layers()) {
        text += "  " + layer.name + ": " + (layer.missing ? "no (" + *layer.missing + ")" : "yes") +
                "\n";
    }
    return text;
}

std::vector<UnprotectedDirectory> unprotected_directories(
    const std::vector<std::filesystem::path>& writable) {
    std::vector<UnprotectedDirectory> found;
    if (confinement_unavailable()) {
        return found;
    }
    std::error_code error;
    const std::filesystem::path working = std::filesystem::current_path(error);
    const std::pair<const char*, std::optional<std::filesystem::path>> kept[] = {
        {"home directory", password_home()},
        {"working directory",
         error ? std::nullopt : std::optional<std::filesystem::path>(working)}};
    for (const auto& [what, path] : kept) {
        for (const std::filesystem::path& directory : writable) {
            if (path && within(*path, directory)) {
                found.push_back(UnprotectedDirectory{what, *path, directory});
                break;
            }
        }
    }
    return found;
}

Restriction prepare_restriction(const std::vector<std::filesystem::path>& writable) {
    Restriction restriction{
        make_ruleset(writable), handled_rights(kernel_abi().version), child_filter(), {}};
    restriction.program.len = static_cast<unsigned short>(restriction.filter.size());
    restriction.program.filter = restriction.filter.data();
    return restriction;
}

PLATFORM_AFTER_FORK int allow_own_pseudo_terminals(int ruleset, std::uint64_t handled) {
    const char* const devices[] = {"/dev/pts", "/dev/ptmx"};
    for (const char* const device : devices) {
        const int beneath = after_fork::open(device, O_PATH | O_CLOEXEC);
        if (beneath < 0) {
            return errno;
        }
        landlock_path_beneath_attr rule{};
        rule.allowed_access = k_write_rights & handled;
        rule.parent_fd = beneath;
        const long added = ::syscall(SYS_landlock_add_rule, long{ruleset},
                                     long{LANDLOCK_RULE_PATH_BENEATH}, &rule, 0L);
        const int error = errno;
        after_fork::close(beneath);
        if (added != 0) {
            return error;
        }
    }
    return 0;
}

PLATFORM_AFTER_FORK int take_restriction(int ruleset) {
    if (const int error = drop_capabilities(); error != 0) {
        return error;
    }
    // No new privileges is what lets an unprivileged process restrict itself; a set-user-id
    // program that a child runs keeps its owner's rights no more, and no program gets back the
    // capabilities given up.
    if (after_fork::prctl(PR_SET_NO_NEW_PRIVS, 1) != 0 ||
        ::syscall(SYS_landlock_restrict_self, long{ruleset}, 0L) != 0) {
        return errno;
    }
    return 0;
}

PLATFORM_AFTER_FORK int take_child_filter(const sock_fprog& filter) {
    return ::syscall(SYS_seccomp, long{SECCOMP_SET_MODE_FILTER}, 0L, &filter) == 0 ? 0 : errno;
}

}  // namespace platform
