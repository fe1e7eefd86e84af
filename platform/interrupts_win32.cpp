// Windows: a console control handler for Ctrl-C, Ctrl-Break and the closing of the console.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string_view>

#include "platform/interrupts.h"
#include "platform/os_error.h"
#include "platform/support_win32.h"

namespace platform {
namespace {

std::atomic<void (*)(std::string_view)> clean_up_hook{nullptr};
std::atomic<bool> interrupted{false};
// Signalled once the clean-up of the first event has finished. Never closed: whoever ends the
// process waits on it.
HANDLE cleaned_up = nullptr;

// Waits for the clean-up, then ends the process with the status that the system's default
// handler gives it. It ends at once: the runtime's exit (atexit functions, destructors of
// statics) must not run while the test cases' threads are still at work. Returns false when the
// process could not be ended here.
bool end_after_clean_up() {
    return WaitForSingleObject(cleaned_up, INFINITE) == WAIT_OBJECT_0 &&
           TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
}

std::string_view event_name(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return "Ctrl-C";
        case CTRL_BREAK_EVENT:
            return "Ctrl-Break";
        case CTRL_CLOSE_EVENT:
            return "the console's closing";
        case CTRL_LOGOFF_EVENT:
            return "the user's logoff";
        default:
            return "the system's shutdown";
    }
}

// Runs on a thread the system starts for each event, so a second event may come while the first
// still cleans up: it waits too. Returning FALSE hands the event on to the default handler, which
// ends the process as it would have without this one.
BOOL WINAPI handle_control(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (!interrupted.exchange(true)) {
                if (void (*hook)(std::string_view) = clean_up_hook.load()) {
                    hook(event_name(event));
                }
                if (!SetEvent(cleaned_up)) {
                    return FALSE;
                }
            }
            end_after_clean_up();
            return FALSE;
        default:
            return FALSE;
    }
}

// A run that finishes while the clean-up runs must not end the process under it.
void await_the_end_by_interrupt() {
    if (interrupted.load()) {
        end_after_clean_up();
    }
}

}  // namespace

void on_interrupt(void (*clean_up)(std::string_view request)) {
    clean_up_hook = clean_up;
    cleaned_up = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (cleaned_up == nullptr) {
        throw last_os_error();
    }
    if (std::atexit(&await_the_end_by_interrupt) != 0) {
        throw os_error(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (!SetConsoleCtrlHandler(handle_control, TRUE)) {
        throw last_os_error();
    }
}

}  // namespace platform
