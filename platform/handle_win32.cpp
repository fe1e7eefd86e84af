// Windows: owned handles and events.
#include "platform/handle_win32.h"

#include <windows.h>

#include "platform/support_win32.h"

namespace platform {

void OwnedHandle::reset() {
    if (handle_ != nullptr) {
        // CloseHandle fails only for a handle that is not open, which ownership rules out.
        CloseHandle(std::exchange(handle_, nullptr));
    }
}

OwnedHandle make_event() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        throw last_os_error();
    }
    return OwnedHandle(event);
}

}  // namespace platform
