// POSIX: interrupt signals blocked in every thread and taken by one sigwait thread, unless the
// process inherited them ignored.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/interrupts.h"
#include "platform/os_error.h"

namespace platform {
namespace {

// The interrupt signals at their default disposition. One the caller set to ignored (nohup, a
// background job of a shell without job control, a supervisor) stays ignored: blocked, it would
// be queued and taken all the same. Ignored, it also stays ignored in the tools, which inherit
// every disposition but SIGPIPE's.
sigset_t signals_at_default() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0) {
            throw os_error(errno);
        }
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) {
            sigaddset(&signals, signal);
        }
    }
    return signals;
}

// Ends the process by `signal` at its default disposition, after the clean-up.
[[noreturn]] void end_by(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Not reached unless the signal could not end the process; the shell's status all the same.
    ::_exit(128 + signal);
}

std::atomic<bool> interrupted{false};

std::string_view signal_name(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "SIGHUP";
    }
}

// Once a request has come, the process ends by its signal, even when the program finishes its
// work while the clean-up runs: an exit then waits for that end.
void await_the_end_by_signal() {
    while (interrupted.load()) {
        ::pause();
    }
}

}  // namespace

void on_interrupt(void (*clean_up)(std::string_view request)) {
    const sigset_t signals = signals_at_default();
    if (sigisemptyset(&signals)) {
        return;
    }
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &signals, nullptr); error != 0) {
        throw os_error(error);
    }
    if (std::atexit(&await_the_end_by_signal) != 0) {
        throw os_error(ENOMEM);
    }
    std::thread([signals, clean_up] {
        int signal = 0;
        while (::sigwait(&signals, &signal) != 0) {
        }
        interrupted = true;
        clean_up(signal_name(signal));
        end_by(signal);
    }).detach();
}

}  // namespace platform
