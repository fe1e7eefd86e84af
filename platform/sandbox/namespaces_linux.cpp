// Linux: the namespaces of a sandbox, planned in this process and entered by the keeper with
// system calls alone.
#include "platform/sandbox/namespaces_linux.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <random>
#include <set>
#include <sstream>

#include "platform/filesystem.h"

namespace platform {
namespace {

// Whether `path` is `directory` or lies beneath it, both as written.
bool beneath(const std::string& path, const std::string& directory) {
    return path.starts_with(directory) &&
           (path.size() == directory.size() || directory.ends_with('/') ||
            path[directory.size()] == '/');
}

// The absolute paths of the unix sockets bound in this network namespace, from the kernel's
// list: "Num RefCount Protocol Flags Type St Inode Path" a line, the path last (abstract ones
// start with '@').
std::set<std::string> bound_sockets() {
    std::set<std::string> paths;
    std::istringstream lines(read_file("/proc/net/unix"));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string field;
        for (int skipped = 0; skipped < 7 && fields >> field; ++skipped) {
        }
        std::string path;
        std::getline(fields >> std::ws, path);
        if (path.starts_with('/')) {
            paths.insert(path);
        }
    }
    return paths;
}

// Pids below stay for the init's first children, as on a fresh system; the room above is for
// the sandbox's own processes before pids wrap around.
constexpr long k_lowest_last_pid = 300;
constexpr long k_room_for_pids = 2000;

long random_last_pid() {
    long pid_max = 32768;
    try {
        pid_max = std::stol(read_file("/proc/sys/kernel/pid_max"));
    } catch (const std::exception&) {
        // The least any Linux system offers.
    }
    const long highest = std::max(pid_max - k_room_for_pids, k_lowest_last_pid);
    std::uniform_int_distribution<long> pick(k_lowest_last_pid, highest);
    std::random_device seed;
    return pick(seed);
}

bool is_socket(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// ---- The keeper: after the fork, system calls only, nothing instrumented
// (platform/after_fork_linux.h).

namespace sys = after_fork;

PLATFORM_AFTER_FORK int write_text(const char* path, const char* text) {
    const int file = sys::open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0) {
        return errno;
    }
    const std::size_t size = sys::string_length(text);
    const ssize_t written = sys::write(file, text, size);
    const int error = errno;
    sys::close(file);
    return written == static_cast<ssize_t>(size) ? 0 : written < 0 ? error : EIO;
}

// Makes the keeper its own user inside, with every capability over the namespaces it makes next.
PLATFORM_AFTER_FORK int map_user(const PlanInKeeper& plan) {
    if (const int error = write_text("/proc/self/setgroups", "deny"); error != 0) {
        return error;
    }
    if (const int error = write_text("/proc/self/uid_map", plan.uid_map); error != 0) {
        return error;
    }
    return write_text("/proc/self/gid_map", plan.gid_map);
}

// A socket gone since it was listed, or behind a directory the user may not enter, is out of
// reach anyway.
PLATFORM_AFTER_FORK bool out_of_reach(int error) {
    return error == ENOENT || error == ENOTDIR || error == EACCES || error == ELOOP;
}

PLATFORM_AFTER_FORK int mount_setattr(const char* path, unsigned flags, const mount_attr& attr) {
    return static_cast<int>(
        ::syscall(SYS_mount_setattr, long{AT_FDCWD}, path, flags, &attr, sizeof attr));
}

// Everything read-only but the writable directories, bound over themselves before, and made
// writable again after.
PLATFORM_AFTER_FORK int mount_files(const PlanInKeeper& plan, NamespaceStep& failed) {
    failed = NamespaceStep::private_mounts;
    if (sys::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return errno;
    }
    failed = NamespaceStep::mask_socket;
    for (const char* const* socket = plan.masked_sockets; *socket != nullptr; ++socket) {
        if (sys::mount("/dev/null", *socket, nullptr, MS_BIND, nullptr) != 0 &&
            !out_of_reach(errno)) {
            return errno;
        }
    }
    failed = NamespaceStep::bind_writable;
    for (const char* const* directory = plan.writable; *directory != nullptr; ++directory) {
        if (sys::mount(*directory, *directory, nullptr, MS_BIND | MS_REC, nullptr) != 0 &&
            errno != ENOENT) {
            return errno;
        }
    }
    failed = NamespaceStep::read_only;
    mount_attr read_only{};
    read_only.attr_set = MOUNT_ATTR_RDONLY;
    if (mount_setattr("/", AT_RECURSIVE, read_only) != 0) {
        return errno;
    }
    failed = NamespaceStep::writable_again;
    mount_attr writable{};
    writable.attr_clr = MOUNT_ATTR_RDONLY;
    for (const char* const* directory = plan.writable; *directory != nullptr; ++directory) {
        if (mount_setattr(*directory, 0, writable) != 0 && errno != ENOENT) {
            return errno;
        }
    }
    failed = NamespaceStep::pseudo_terminals;
    if (sys::mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC,
                   "newinstance,ptmxmode=0666,mode=0620") != 0 ||
        sys::mount("/dev/pts/ptmx", "/dev/ptmx", nullptr, MS_BIND, nullptr) != 0) {
        return errno;
    }
    failed = NamespaceStep::none;
    return 0;
}

PLATFORM_AFTER_FORK int bring_up_loopback() {
    const int socket = sys::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return errno;
    }
    ifreq request{};
    request.ifr_name[0] = 'l';
    request.ifr_name[1] = 'o';
    int error = 0;
    if (sys::ioctl(socket, SIOCGIFFLAGS, &request) != 0) {
        error = errno;
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (sys::ioctl(socket, SIOCSIFFLAGS, &request) != 0) {
            error = errno;
        }
    }
    sys::close(socket);
    return error;
}

// The init of the process namespace: mounts the namespace's /proc, moves its pids on to the
// plan's, says how that went through `report`, then only reaps what its namespace leaves to it,
// until the write end of `lifeline` closes. Its end ends every process of the namespace.
[[noreturn]] PLATFORM_AFTER_FORK void run_init(const PlanInKeeper& plan, int lifeline, int report) {
    int error = 0;
    const sys::SignalSet children = sys::signal_bit(SIGCHLD);
    int signals = -1;
    if (sys::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        error = errno;
    } else {
        error = write_text("/proc/sys/kernel/ns_last_pid", plan.last_pid);
    }
    if (error == 0 && (sys::block_signals(children) != 0 ||
                       (signals = sys::signalfd(children, SFD_CLOEXEC | SFD_NONBLOCK)) < 0)) {
        error = errno;
    }
    if (sys::write(report, &error, sizeof error) != sizeof error || error != 0) {
        sys::exit(1);
    }
    sys::close(report);
    for (;;) {
        pollfd watched[2] = {{lifeline, POLLIN, 0}, {signals, POLLIN, 0}};
        if (sys::poll(watched, 2) < 0) {
            if (errno == EINTR) {
                continue;
            }
            sys::exit(1);
        }
        if (watched[0].revents != 0) {
            sys::exit(0);
        }
        signalfd_siginfo drained;
        while (sys::read(signals, &drained, sizeof drained) > 0) {
        }
        int status = 0;
        while (sys::waitpid(-1, &status, WNOHANG) > 0) {
        }
    }
}

// The process namespace, entered by the keeper's children from now on, and its init, the first
// of them; its pid, as this process sees it, goes to `init`.
PLATFORM_AFTER_FORK int start_init(const PlanInKeeper& plan, int lifeline, std::int32_t& init,
                                   NamespaceStep& failed) {
    failed = NamespaceStep::process_namespace;
    if (sys::unshare(CLONE_NEWPID) != 0) {
        return errno;
    }
    failed = NamespaceStep::init;
    int report[2];
    if (sys::pipe2(report, O_CLOEXEC) != 0) {
        return errno;
    }
    const long pid = ::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, 0, 0, 0, 0);
    if (pid == 0) {
        // Nothing of the keeper's but the lifeline: its socket stays the keeper's alone.
        const auto kept_lifeline = static_cast<unsigned>(lifeline);
        const auto kept_report = static_cast<unsigned>(report[1]);
        if (lifeline <= 3 || report[1] <= lifeline ||
            sys::close_range(3U, kept_lifeline - 1, 0) != 0 ||
            sys::close_range(kept_lifeline + 1, kept_report - 1, 0) != 0 ||
            sys::close_range(kept_report + 1, ~0U, 0) != 0) {
            sys::exit(1);
        }
        run_init(plan, lifeline, report[1]);
    }
    const int clone_error = errno;
    sys::close(report[1]);
    if (pid < 0) {
        sys::close(report[0]);
        return clone_error;
    }
    init = static_cast<std::int32_t>(pid);
    int error = 0;
    ssize_t count;
    do {
        count = sys::read(report[0], &error, sizeof error);
    } while (count < 0 && errno == EINTR);
    sys::close(report[0]);
    if (count != sizeof error) {
        return EPIPE;
    }
    failed = error != 0 ? NamespaceStep::process_list : NamespaceStep::none;
    return error;
}

}  // namespace

NamespacePlan plan_namespaces(const std::vector<std::filesystem::path>& writable) {
    NamespacePlan plan;
    plan.uid_map = std::to_string(::getuid()) + " " + std::to_string(::getuid()) + " 1";
    plan.gid_map = std::to_string(::getgid()) + " " + std::to_string(::getgid()) + " 1";
    plan.last_pid = std::to_string(random_last_pid());
    for (const std::filesystem::path& directory : writable) {
        plan.writable.push_back(std::filesystem::weakly_canonical(directory).string());
    }
    plan.writable.emplace_back("/dev/shm");
    for (const std::string& socket : bound_sockets()) {
        const bool reachable = std::ranges::any_of(
            plan.writable,
            [&](const std::string& directory) { return beneath(socket, directory); });
        if (!reachable && is_socket(socket)) {
            plan.masked_sockets.push_back(socket);
        }
    }
    return plan;
}

PlanInKeeper::PlanInKeeper(const NamespacePlan& plan)
    : uid_map(plan.uid_map.c_str()),
      gid_map(plan.gid_map.c_str()),
      last_pid(plan.last_pid.c_str()),
      writable(nullptr),
      masked_sockets(nullptr) {
    for (const std::string& directory : plan.writable) {
        writable_list.push_back(directory.c_str());
    }
    writable_list.push_back(nullptr);
    for (const std::string& socket : plan.masked_sockets) {
        masked_socket_list.push_back(socket.c_str());
    }
    masked_socket_list.push_back(nullptr);
    writable = writable_list.data();
    masked_sockets = masked_socket_list.data();
}

PLATFORM_AFTER_FORK int enter_namespaces(const PlanInKeeper& plan, int lifeline,
                                         NamespaceOutcome& outcome) {
    outcome = NamespaceOutcome{};
    if (sys::unshare(CLONE_NEWUSER) != 0) {
        outcome.refused = errno;
        return 0;
    }
    outcome.failed = NamespaceStep::map_user;
    if (const int error = map_user(plan); error != 0) {
        return error;
    }
    outcome.failed = NamespaceStep::unshare;
    if (sys::unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC) != 0) {
        return errno;
    }
    if (const int error = mount_files(plan, outcome.failed); error != 0) {
        return error;
    }
    outcome.failed = NamespaceStep::loopback;
    if (const int error = bring_up_loopback(); error != 0) {
        return error;
    }
    return start_init(plan, lifeline, outcome.init, outcome.failed);
}

const char* describe(NamespaceStep step) {
    switch (step) {
        case NamespaceStep::none:
            return "nothing";
        case NamespaceStep::map_user:
            return "mapping the user into the user namespace";
        case NamespaceStep::unshare:
            return "making the mount, network and IPC namespaces";
        case NamespaceStep::private_mounts:
            return "making the mounts private";
        case NamespaceStep::mask_socket:
            return "masking a pathname socket";
        case NamespaceStep::bind_writable:
            return "binding a writable directory";
        case NamespaceStep::read_only:
            return "making the file system read-only";
        case NamespaceStep::writable_again:
            return "making a writable directory writable";
        case NamespaceStep::pseudo_terminals:
            return "mounting pseudo-terminals of the sandbox's own";
        case NamespaceStep::loopback:
            return "bringing up the loopback";
        case NamespaceStep::process_namespace:
            return "making the process namespace";
        case NamespaceStep::init:
            return "starting the process namespace's init";
        case NamespaceStep::process_list:
            return "mounting the process namespace's /proc and moving its pids on";
    }
    return "an unknown step";
}

}  // namespace platform
