// How an ended child ended, in words a user reads in a report.
#pragma once

#include <string>

#include "platform/process.h"

namespace platform {

// "exit code 1"; on POSIX, for a child that a signal ended, "killed by signal 11 (SIGSEGV)",
// with ", core dumped" where it left one; on Windows, an exit code that is a well-known
// exception status is named: "exit code 0xC0000005 (access violation)".
std::string describe_ending(ExitCode exit_code, Ending ending);

}  // namespace platform
