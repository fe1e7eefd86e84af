// Windows: the suite's environment through GetEnvironmentVariableW, as UTF-8.
#include <windows.h>

#include "platform/environment.h"
#include "platform/support_win32.h"

namespace platform {

std::optional<std::string> get_env(std::string_view name) {
    const std::wstring wide_name = to_wide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        // An empty value also returns 0: only the error tells it from an unset variable.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                     static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            if (GetLastError() != ERROR_SUCCESS) {
                throw last_os_error();
            }
            return std::string();
        }
        // Too small: the length needed, terminator included; else the length without it.
        if (length < value.size()) {
            value.resize(length);
            return to_utf8(value);
        }
        value.resize(length);
    }
}

void forget_empty_temporary_directory() {
    for (const char* name : {"TMP", "TEMP"}) {
        const std::optional<std::string> value = get_env(name);
        if (value && value->empty() && !SetEnvironmentVariableW(to_wide(name).c_str(), nullptr)) {
            throw last_os_error();
        }
    }
}

}  // namespace platform
