// Windows: a crash by an access violation that no handler takes.
#include <windows.h>

#include <cstdlib>

#include "selftest/scenario_crash.h"

namespace selftest {

void crash() {
    // No error dialog: the process ends with the exception's status as its exit code.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ::RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    std::abort();
}

}  // namespace selftest
