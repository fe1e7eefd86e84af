// Backtraces in failure reports, on request: NATIVE_VESK_BACKTRACE set to anything but "" or "0".
#pragma once

#include <string>
#include <vector>

#include "platform/backtrace.h"

namespace runner {

// Whether failure reports carry the call chain of their failure; read once per process.
bool backtraces_enabled();

// The call chain of the function that calls this one when backtraces are enabled; empty (and
// cheap) otherwise.
platform::StackTrace capture_failure_backtrace();

// The lines that end a failure report when backtraces are enabled: "stack backtrace:" and one
// entry per frame of `trace`, or a line saying why there is none.
std::string backtrace_lines(const platform::StackTrace& trace);

// The entries of described frames, innermost first:
// "   0: FUNCTION\n             at FILE:LINE:COLUMN\n", the function replaced by
// "MODULE+0xOFFSET" where it is not known and the location line left out without debug
// information.
std::string format_frames(const std::vector<platform::StackFrame>& frames);

}  // namespace runner
