// Windows: the console's input and output modes (echo, line input, processed output, virtual
// terminal sequences), which is all of a console's state that a child program can leave changed.
#include <windows.h>

#include <mutex>
#include <optional>

#include "platform/os_error.h"
#include "platform/terminal_modes.h"

namespace platform {
namespace {

struct Saved {
    HANDLE handle;
    DWORD mode;
};

std::mutex saved_mutex;
std::optional<Saved> saved[2];
bool asked = false;

}  // namespace

void save_terminal_modes() {
    const std::lock_guard lock(saved_mutex);
    if (asked) {
        return;
    }
    asked = true;
    const DWORD streams[2] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE};
    for (int index = 0; index < 2; ++index) {
        const HANDLE handle = ::GetStdHandle(streams[index]);
        DWORD mode = 0;
        // A handle that is no console (a pipe, a file, none) has no modes to keep.
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
            ::GetConsoleMode(handle, &mode)) {
            saved[index] = Saved{handle, mode};
        }
    }
}

void restore_terminal_modes() {
    const std::lock_guard lock(saved_mutex);
    for (const std::optional<Saved>& state : saved) {
        DWORD mode = 0;
        if (!state || !::GetConsoleMode(state->handle, &mode) || mode == state->mode) {
            continue;
        }
        if (!::SetConsoleMode(state->handle, state->mode)) {
            throw os_error(static_cast<int>(::GetLastError()));
        }
    }
}

}  // namespace platform
