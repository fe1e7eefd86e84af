// Windows: a child that cannot be put into a job of its own never runs. The failure is injected
// by standing in for the system's AssignProcessToJobObject in this program: the linker routes
// its import through the stand-in below (--wrap=__imp_AssignProcessToJobObject).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/testing/test_processes.h"

namespace {

using AssignProcessToJob = BOOL(WINAPI*)(HANDLE, HANDLE);

std::atomic<bool> assignment_fails{false};
std::atomic<DWORD> refused_process{0};

}  // namespace

extern "C" {
extern AssignProcessToJob __real___imp_AssignProcessToJobObject;
}

namespace {

// The system's function, or ERROR_ACCESS_DENIED once armed, noting whom it refused.
BOOL WINAPI assign_or_refuse(HANDLE job, HANDLE process) {
    if (assignment_fails) {
        refused_process = GetProcessId(process);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return __real___imp_AssignProcessToJobObject(job, process);
}

}  // namespace

extern "C" {
AssignProcessToJob __wrap___imp_AssignProcessToJobObject = &assign_or_refuse;
}

namespace platform {
namespace {

// Started suspended, the child is ended before it ran, and the spawn names the cause.
TEST(ProcessTreeWindows, ChildThatCannotJoinItsJobIsEndedBeforeItRuns) {
    assignment_fails = true;
    try {
        Child::spawn(test_child_command({"print", "ran"}).stdout_mode(Stdio::piped));
        ADD_FAILURE() << "started a child outside a job";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::error_code(ERROR_ACCESS_DENIED, os_category()));
    }
    assignment_fails = false;
    ASSERT_NE(refused_process.load(), 0u);
    EXPECT_TRUE(eventually([] { return is_reaped(refused_process); }));
    EXPECT_EQ(run(test_child_command({"print", "ran"})).stdout_bytes, "ran");
}

}  // namespace
}  // namespace platform
