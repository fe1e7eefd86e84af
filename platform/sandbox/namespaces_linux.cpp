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

// ---- The keeper: after the fork, system calls only.

int write_text(const char* path, const std::string& text) {
    const int file = ::open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0) {
        return errno;
    }
    const ssize_t written = ::write(file, text.data(), text.size());
    const int error = errno;
    ::close(file);
    return written == static_cast<ssize_t>(text.size()) ? 0 : written < 0 ? error : EIO;
}

// Makes the keeper its own user inside, with every capability over the namespaces it makes next.
int map_user(const NamespacePlan& plan) {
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
bool out_of_reach(int error) {
    return error == ENOENT || error == ENOTDIR || error == EACCES || error == ELOOP;
}

// Everything read-only but the writable directories, bound over themselves before, and made
// writable again after.
int mount_files(const NamespacePlan& plan, NamespaceStep& failed) {
    failed = NamespaceStep::private_mounts;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return errno;
    }
    failed = NamespaceStep::mask_socket;
    for (const std::string& socket : plan.masked_sockets) {
        if (::mount("/dev/null", socket.c_str(), nullptr, MS_BIND, nullptr) != 0 &&
            !out_of_reach(errno)) {
            return errno;
        }
    }
    failed = NamespaceStep::bind_writable;
    for (const std::string& directory : plan.writable) {
        if (::mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND | MS_REC, nullptr) !=
                0 &&
            errno != ENOENT) {
            return errno;
        }
    }
    failed = NamespaceStep::read_only;
    mount_attr read_only{};
    read_only.attr_set = MOUNT_ATTR_RDONLY;
    if (::syscall(SYS_mount_setattr, AT_FDCWD, "/", AT_RECURSIVE, &read_only, sizeof read_only) !=
        0) {
        return errno;
    }
    failed = NamespaceStep::writable_again;
    mount_attr writable{};
    writable.attr_clr = MOUNT_ATTR_RDONLY;
    for (const std::string& directory : plan.writable) {
        if (::syscall(SYS_mount_setattr, AT_FDCWD, directory.c_str(), 0, &writable,
                      sizeof writable) != 0 &&
            errno != ENOENT) {
            return errno;
        }
    }
    failed = NamespaceStep::pseudo_terminals;
    if (::mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC,
                "newinstance,ptmxmode=0666,mode=0620") != 0 ||
        ::mount("/dev/pts/ptmx", "/dev/ptmx", nullptr, MS_BIND, nullptr) != 0) {
        return errno;
    }
    failed = NamespaceStep::none;
    return 0;
}

int bring_up_loopback() {
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return errno;
    }
    ifreq request{};
    std::memcpy(request.ifr_name, "lo", 3);
    int error = 0;
    if (::ioctl(socket, SIOCGIFFLAGS, &request) != 0) {
        error = errno;
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (::ioctl(socket, SIOCSIFFLAGS, &request) != 0) {
            error = errno;
        }
    }
    ::close(socket);
    return error;
}

// The init of the process namespace: mounts the namespace's /proc, moves its pids on to the
// plan's, says how that went through `report`, then only reaps what its namespace leaves to it,
// until the write end of `lifeline` closes. Its end ends every process of the namespace.
[[noreturn]] void run_init(const NamespacePlan& plan, int lifeline, int report) {
    int error = 0;
    sigset_t children;
    sigemptyset(&children);
    sigaddset(&children, SIGCHLD);
    int signals = -1;
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        error = errno;
    } else {
        error = write_text("/proc/sys/kernel/ns_last_pid", plan.last_pid);
    }
    if (error == 0 && (::sigprocmask(SIG_BLOCK, &children, nullptr) != 0 ||
                       (signals = ::signalfd(-1, &children, SFD_CLOEXEC | SFD_NONBLOCK)) < 0)) {
        error = errno;
    }
    if (::write(report, &error, sizeof error) != sizeof error || error != 0) {
        ::_exit(1);
    }
    ::close(report);
    for (;;) {
        pollfd watched[2] = {{lifeline, POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::_exit(1);
        }
        if (watched[0].revents != 0) {
            ::_exit(0);
        }
        signalfd_siginfo drained;
        while (::read(signals, &drained, sizeof drained) > 0) {
        }
        int status = 0;
        while (::waitpid(-1, &status, WNOHANG) > 0) {
        }
    }
}

// The process namespace, entered by the keeper's children from now on, and its init, the first
// of them; its pid, as this process sees it, goes to `init`.
int start_init(const NamespacePlan& plan, int lifeline, std::int32_t& init, NamespaceStep& failed) {
    failed = NamespaceStep::process_namespace;
    if (::unshare(CLONE_NEWPID) != 0) {
        return errno;
    }
    failed = NamespaceStep::init;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return errno;
    }
    const long pid = ::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, 0, 0, 0, 0);
    if (pid == 0) {
        // Nothing of the keeper's but the lifeline: its socket stays the keeper's alone.
        const auto first_above = [](int fd) { return static_cast<unsigned>(fd) + 1; };
        if (lifeline <= 3 || report[1] <= lifeline ||
            ::syscall(SYS_close_range, 3U, static_cast<unsigned>(lifeline) - 1, 0) != 0 ||
            ::syscall(SYS_close_range, first_above(lifeline), static_cast<unsigned>(report[1]) - 1,
                      0) != 0 ||
            ::syscall(SYS_close_range, first_above(report[1]), ~0U, 0) != 0) {
            ::_exit(1);
        }
        run_init(plan, lifeline, report[1]);
    }
    const int clone_error = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return clone_error;
    }
    init = static_cast<std::int32_t>(pid);
    int error = 0;
    ssize_t count;
    do {
        count = ::read(report[0], &error, sizeof error);
    } while (count < 0 && errno == EINTR);
    ::close(report[0]);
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

int enter_namespaces(const NamespacePlan& plan, int lifeline, NamespaceOutcome& outcome) {
    outcome = NamespaceOutcome{};
    if (::unshare(CLONE_NEWUSER) != 0) {
        outcome.refused = errno;
        return 0;
    }
    outcome.failed = NamespaceStep::map_user;
    if (const int error = map_user(plan); error != 0) {
        return error;
    }
    outcome.failed = NamespaceStep::unshare;
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC) != 0) {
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
