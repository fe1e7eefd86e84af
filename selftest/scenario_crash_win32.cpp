// Windows: a crash by an access violation that nothing handles.
#include <windows.h>

#include <cstdlib>

#include "selftest/scenario_crash.h"

namespace selftest {
namespace {

// The last-chance filter: the process ends at once with the exception's status as its exit code,
// as with no error dialog. It replaces the MinGW runtime's filter, and it keeps wine from starting
// its debugger, which it does for every unhandled exception whatever the error mode, and whose
// crash dump would land on the tool's standard output.
LONG WINAPI end_process(EXCEPTION_POINTERS*) {
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void crash() {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ::SetUnhandledExceptionFilter(end_process);
    ::RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    std::abort();
}

}  // namespace selftest
