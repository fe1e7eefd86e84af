// The failure a check raises: a message and the source location of the failing check, and on
// request the call chain that led there.
#pragma once

#include <source_location>
#include <string>

#include "platform/backtrace.h"
#include "runner/failure_backtrace.h"

namespace runner {

struct Failure {
    std::string message;
    std::source_location where;
    // The call chain where the failure is made, when backtraces are enabled.
    platform::StackTrace backtrace = capture_failure_backtrace();
};

}  // namespace runner
