// Windows: the process tests' view of other processes, through process handles.
#include <windows.h>

#include <string>

#include "platform/testing/test_processes.h"
#include "platform/testing/test_support_win32.h"

namespace platform {
namespace {

// A handle to the process, or nullptr once no handle keeps its object alive.
HANDLE open_process(ProcessId id, DWORD access) {
    return OpenProcess(access, FALSE, static_cast<DWORD>(id));
}

}  // namespace

Command test_child_command(std::initializer_list<std::string> args) {
    Command command(test_child_path());
    for (const std::string& arg : args) {
        command.arg(arg);
    }
    return command;
}

bool is_running(ProcessId id) {
    HANDLE process = open_process(id, SYNCHRONIZE);
    if (process == nullptr) {
        return false;
    }
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

bool is_reaped(ProcessId id) {
    HANDLE process = open_process(id, SYNCHRONIZE);
    if (process != nullptr) {
        CloseHandle(process);
    }
    return process == nullptr;
}

void end_process(ProcessId id) {
    if (HANDLE process = open_process(id, PROCESS_TERMINATE)) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
}

const ExitCode k_killed_exit_code = 1;
const ExitCode k_interrupted_exit_code = static_cast<ExitCode>(STATUS_CONTROL_C_EXIT);
const bool k_grandchild_can_leave_tree = false;

}  // namespace platform
