// POSIX: a crash by SIGSEGV.
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>

#include "selftest/scenario_crash.h"

namespace selftest {

void crash() {
    // No core file for a crash on purpose, and no sanitizer report in its place.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::signal(SIGSEGV, SIG_DFL);
    ::raise(SIGSEGV);
    std::abort();
}

}  // namespace selftest
