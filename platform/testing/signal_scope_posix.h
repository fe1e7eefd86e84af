// POSIX: the proof a test process gives before it sends a signal that could reach beyond it.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace platform::testing {

// kill(-1) or a signal to a pid this process did not start is harmless only where the sandbox
// confines signals to its own processes; anywhere else it may end whatever the user runs, the
// shell and build that started the tests included. So the process that is about to send one
// first checks that it may signal neither the process that started it nor pid 1: both must be
// refused with EPERM. Returns why not when they are not, and nothing when the signal is safe.
inline std::optional<std::string> signals_unscoped_reason() {
    const pid_t starter = ::getppid();
    const std::pair<pid_t, const char*> outsiders[] = {{starter, "the process that started it"},
                                                       {1, "pid 1"}};
    for (const auto& [pid, whom] : outsiders) {
        // A starter outside this process's pid namespace has no pid here (0), and nothing that
        // names processes by pid from here can reach it.
        if (pid == 0) {
            continue;
        }
        if (::kill(pid, 0) == 0) {
            return std::string("signals are not scoped here: a signal to ") + whom + " (" +
                   std::to_string(pid) + ") is let through";
        }
        if (errno != EPERM) {
            return std::string("signals are not scoped here: a signal to ") + whom + " (" +
                   std::to_string(pid) + ") fails with " + std::strerror(errno) +
                   " instead of being refused";
        }
    }
    return std::nullopt;
}

}  // namespace platform::testing
