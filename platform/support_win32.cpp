// Windows: UTF-8/UTF-16 conversion at the system boundary and the last error as an exception.
#include "platform/support_win32.h"

#include <windows.h>

#include <climits>

#include "platform/os_error.h"

namespace platform {

// Converts in two passes: the first call has no buffer and only counts the UTF-16 units, the
// second fills a string of that size. MB_ERR_INVALID_CHARS makes invalid input fail in the
// counting pass, before anything is allocated.
std::wstring to_wide(std::string_view utf8) {
    // The API rejects a length of 0 and returns 0, which the check below would take for a failure.
    if (utf8.empty()) {
        return {};
    }
    // The API takes an int, and a length of -1 means "up to the NUL": 0xFFFFFFFF bytes would be
    // cast to just that.
    if (utf8.size() > INT_MAX) {
        throw os_error(ERROR_INVALID_PARAMETER);
    }
    const int length = static_cast<int>(utf8.size());
    const int needed =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (needed == 0) {
        throw last_os_error();
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(),
                            needed) == 0) {
        throw last_os_error();
    }
    return wide;
}

// Same two passes as to_wide, but with flags 0, so invalid bytes are replaced instead of failing
// the call. Both calls need the same flags, or the counted size would not fit.
std::wstring to_wide_lossy(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    if (utf8.size() > INT_MAX) {
        throw os_error(ERROR_INVALID_PARAMETER);
    }
    const int length = static_cast<int>(utf8.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (needed == 0) {
        throw last_os_error();
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), needed) == 0) {
        throw last_os_error();
    }
    return wide;
}

std::string to_utf8(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    if (utf16.size() > INT_MAX) {
        throw os_error(ERROR_INVALID_PARAMETER);
    }
    const int length = static_cast<int>(utf16.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed == 0) {
        throw last_os_error();
    }
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, utf8.data(), needed, nullptr,
                            nullptr) == 0) {
        throw last_os_error();
    }
    return utf8;
}

// GetLastError() is overwritten by later system calls, so call this directly after the failed one.
std::system_error last_os_error() {
    return os_error(static_cast<int>(GetLastError()));
}

}  // namespace platform
