// POSIX: the process tests' view of other processes, through /proc.
#include <signal.h>

#include <fstream>
#include <string>

#include "platform/testing/test_processes.h"

namespace platform {
namespace {

// The process's state letter from /proc, or '-' when the process is gone.
char process_state(ProcessId id) {
    std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return '-';
    }
    const std::size_t close = line.rfind(')');
    return close + 2 < line.size() ? line[close + 2] : '?';
}

}  // namespace

Command test_child_command(std::initializer_list<std::string> args) {
    Command command(PLATFORM_TEST_CHILD);
    for (const std::string& arg : args) {
        command.arg(arg);
    }
    return command;
}

bool is_running(ProcessId id) {
    const char state = process_state(id);
    return state != '-' && state != 'Z';
}

bool is_reaped(ProcessId id) {
    return process_state(id) == '-';
}

void end_process(ProcessId id) {
    ::kill(static_cast<pid_t>(id), SIGKILL);
}

const ExitCode k_killed_exit_code = -1;
const ExitCode k_interrupted_exit_code = -1;
const bool k_grandchild_can_leave_tree = true;

}  // namespace platform
