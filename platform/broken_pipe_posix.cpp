// POSIX: SIGPIPE ignored process-wide.
#include "platform/broken_pipe.h"

#include <signal.h>

#include <cerrno>

#include "platform/os_error.h"

namespace platform {
namespace {

bool ignore_once() {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGPIPE, &action, nullptr) != 0) {
        throw os_error(errno);
    }
    return true;
}

}  // namespace

void ignore_broken_pipe_signal() {
    // A static initialiser runs once even with racing callers, and again after a throw.
    [[maybe_unused]] static const bool ignored = ignore_once();
}

}  // namespace platform
