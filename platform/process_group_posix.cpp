// POSIX: the members of a process group, from /proc where the system has it (Linux).
#include "platform/process_group_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace platform {
namespace {

// What /proc gives of one file of a process: its content, or that the process is gone, or that
// /proc hides it from this process.
struct ProcFile {
    enum class Access { shown, gone, hidden } access;
    std::string content;
};

ProcFile::Access access_after(int error) {
    if (error == ENOENT || error == ESRCH) {
        return ProcFile::Access::gone;
    }
    if (error == EACCES || error == EPERM) {
        return ProcFile::Access::hidden;
    }
    throw os_error(error);
}

ProcFile read_proc_file(const std::string& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return ProcFile{access_after(errno), {}};
    }
    ProcFile read{ProcFile::Access::shown, {}};
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            ::close(file);
            return ProcFile{access_after(error), {}};
        }
        if (got == 0) {
            break;
        }
        read.content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(file);
    return read;
}

// The state letter of "pid (name) state ...": the name may hold spaces and parentheses, so the
// state follows the last ')'.
std::optional<char> process_state(std::string_view stat) {
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string_view::npos || name_end + 2 >= stat.size()) {
        return std::nullopt;
    }
    return stat[name_end + 2];
}

// The mask of a "Name:\t<hex>" line of /proc/<pid>/status; 0 when it has none.
unsigned long long signal_mask(std::string_view status, std::string_view name) {
    const std::size_t at = status.find(std::string("\n") + std::string(name) + ":");
    if (at == std::string_view::npos) {
        return 0;
    }
    const std::string value(status.substr(at + name.size() + 2, 32));
    return std::strtoull(value.c_str(), nullptr, 16);
}

bool stops_on(unsigned long long immune, int signal) {
    return (immune & (1ULL << (signal - 1))) == 0;
}

// Whether a call on a path found it: false where the path is missing; throws on any other error.
bool found(int result) {
    if (result >= 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    throw os_error(errno);
}

// Whether /proc shows every process of this process's pid namespace: it is a process file
// system, it names this process by its own id (another namespace's names it by the id it has
// there, or not at all), and it shows pid 1, which every namespace has and which one that hides
// the processes of others hides from all but its owner.
bool proc_shows_this_namespace() {
    struct statfs system;
    if (!found(::statfs("/proc", &system)) || system.f_type != PROC_SUPER_MAGIC) {
        return false;
    }
    char self[32];
    const ssize_t length = ::readlink("/proc/self", self, sizeof self);
    struct stat first;
    return found(static_cast<int>(length)) &&
           std::string_view(self, static_cast<std::size_t>(length)) == std::to_string(::getpid()) &&
           found(::stat("/proc/1", &first));
}

// What /proc shows of `pid`, a member of a group; nullopt when it is gone or a zombie.
std::optional<GroupMember> member(pid_t pid) {
    const std::string directory = "/proc/" + std::to_string(pid);
    const ProcFile stat_file = read_proc_file(directory + "/stat");
    if (stat_file.access == ProcFile::Access::gone) {
        return std::nullopt;
    }
    const ProcFile status = stat_file.access == ProcFile::Access::shown
                                ? read_proc_file(directory + "/status")
                                : stat_file;
    if (status.access == ProcFile::Access::gone) {
        return std::nullopt;
    }
    const std::optional<char> state =
        status.access == ProcFile::Access::shown ? process_state(stat_file.content) : std::nullopt;
    if (!state) {
        return GroupMember{pid, false};
    }
    if (*state == 'Z' || *state == 'X') {
        return std::nullopt;
    }
    const unsigned long long immune = signal_mask(status.content, "SigBlk") |
                                      signal_mask(status.content, "SigIgn") |
                                      signal_mask(status.content, "SigCgt");
    return GroupMember{pid, true, *state == 'T', stops_on(immune, SIGTTIN),
                       stops_on(immune, SIGTTOU)};
}

}  // namespace

std::optional<std::vector<GroupMember>> group_members(pid_t group) {
    if (!proc_shows_this_namespace()) {
        return std::nullopt;
    }
    DIR* const proc = ::opendir("/proc");
    if (proc == nullptr) {
        throw os_error(errno);
    }
    std::vector<GroupMember> members;
    try {
        for (;;) {
            errno = 0;
            const dirent* const entry = ::readdir(proc);
            if (entry == nullptr) {
                if (errno != 0) {
                    throw os_error(errno);
                }
                break;
            }
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0') {
                continue;
            }
            // The system tells any process's group, also of a process whose /proc files it hides.
            const pid_t its_group = ::getpgid(static_cast<pid_t>(pid));
            if (its_group < 0 && errno != ESRCH) {
                throw os_error(errno);
            }
            if (its_group != group) {
                continue;
            }
            if (const std::optional<GroupMember> found = member(static_cast<pid_t>(pid))) {
                members.push_back(*found);
            }
        }
    } catch (...) {
        ::closedir(proc);
        throw;
    }
    ::closedir(proc);
    return members;
}

}  // namespace platform
