// Windows: a console control handler for Ctrl-C, Ctrl-Break and the closing of the console.
#include <windows.h>

#include <atomic>

#include "platform/interrupts.h"
#include "platform/support_win32.h"

namespace platform {
namespace {

std::atomic<void (*)()> clean_up_hook{nullptr};
std::atomic<bool> cleaned_up{false};

// Runs on a thread the system starts. Returning FALSE hands the event on to the default
// handler, which ends the process as it would have without this one.
BOOL WINAPI handle_control(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (void (*hook)() = clean_up_hook.load(); hook && !cleaned_up.exchange(true)) {
                hook();
            }
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

void on_interrupt(void (*clean_up)()) {
    clean_up_hook = clean_up;
    if (!SetConsoleCtrlHandler(handle_control, TRUE)) {
        throw last_os_error();
    }
}

}  // namespace platform
