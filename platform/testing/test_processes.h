// What the process tests need beyond the process layer: their child program, a look at other
// processes, and the expectations that differ by OS.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/process.h"
#include "platform/testing/eventually.h"

namespace platform {

// A process id as the test child prints it.
using ProcessId = long long;

// The test child (platform/testing/test_child*.cpp) with these arguments.
Command test_child_command(std::initializer_list<std::string> args);

// Started and not ended; a zombie counts as ended. Where the container's first process does not
// reap, an ended grandchild may stay a zombie, which is not the test's to change.
bool is_running(ProcessId id);

// Ended, and nothing of it left that this process would have to release: no zombie on POSIX,
// no handle held on Windows (where the system may take a moment to drop the process after its
// last handle is closed).
bool is_reaped(ProcessId id);

// Ends a process that outlived a test.
void end_process(ProcessId id);

// The exit code of a child ended by Child::kill or by its tree's end: -1 for SIGKILL on POSIX,
// the 1 given to the job's termination on Windows.
extern const ExitCode k_killed_exit_code;

// The exit code of a program ended by an interrupt after its clean-up: -1 for the signal on
// POSIX, STATUS_CONTROL_C_EXIT on Windows.
extern const ExitCode k_interrupted_exit_code;

// Whether a grandchild can leave its child's tree: a process can start a session of its own on
// POSIX, while a job that allows no breakaway holds every descendant on Windows.
extern const bool k_grandchild_can_leave_tree;

}  // namespace platform
