// POSIX: the members of a process group, from /proc where the system has it (Linux).
#include "platform/process_group_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace platform {
namespace {

// The content of a small /proc file; nullopt when its process is gone.
std::optional<std::string> read_proc_file(const std::string& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        if (errno == ENOENT || errno == ESRCH) {
            return std::nullopt;
        }
        throw os_error(errno);
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            ::close(file);
            if (error == ESRCH) {
                return std::nullopt;
            }
            throw os_error(error);
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(file);
    return content;
}

struct ProcessStat {
    char state;
    pid_t group;
    unsigned long long start_time;
};

// "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses, so the fields
// are counted from the last ')'.
std::optional<ProcessStat> parse_stat(std::string_view text) {
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string_view::npos || name_end + 2 >= text.size()) {
        return std::nullopt;
    }
    const std::string fields(text.substr(name_end + 2));
    char* end = nullptr;
    const char state = fields[0];
    const long parent = std::strtol(fields.c_str() + 1, &end, 10);
    // A group whose leader is outside this pid namespace reads as 0.
    const long group = std::strtol(end, &end, 10);
    if (parent < 0 || group < 0) {
        return std::nullopt;
    }
    // The start time is the 22nd field; the group was the 5th.
    for (int field = 6; field < 22 && *end != '\0'; ++field) {
        std::strtoll(end, &end, 10);
    }
    const unsigned long long start_time = std::strtoull(end, &end, 10);
    return ProcessStat{state, static_cast<pid_t>(group), start_time};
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

}  // namespace

std::optional<std::vector<GroupMember>> group_members(pid_t group) {
    DIR* const proc = ::opendir("/proc");
    if (proc == nullptr) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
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
            const std::string directory = std::string("/proc/") + entry->d_name;
            const std::optional<std::string> stat_text = read_proc_file(directory + "/stat");
            const std::optional<ProcessStat> stat =
                stat_text ? parse_stat(*stat_text) : std::nullopt;
            if (!stat || stat->group != group || stat->state == 'Z' || stat->state == 'X') {
                continue;
            }
            const std::optional<std::string> status = read_proc_file(directory + "/status");
            if (!status) {
                continue;
            }
            const unsigned long long immune = signal_mask(*status, "SigBlk") |
                                              signal_mask(*status, "SigIgn") |
                                              signal_mask(*status, "SigCgt");
            members.push_back(GroupMember{static_cast<pid_t>(pid), stat->state == 'T',
                                          stops_on(immune, SIGTTIN), stops_on(immune, SIGTTOU)});
        }
    } catch (...) {
        ::closedir(proc);
        throw;
    }
    ::closedir(proc);
    return members;
}

std::optional<unsigned long long> process_start_time(pid_t pid) {
    try {
        const std::optional<std::string> text =
            read_proc_file("/proc/" + std::to_string(pid) + "/stat");
        const std::optional<ProcessStat> stat = text ? parse_stat(*text) : std::nullopt;
        return stat ? std::optional(stat->start_time) : std::nullopt;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace platform
