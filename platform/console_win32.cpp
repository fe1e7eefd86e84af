// Windows: the console behind standard output, and the pipes of terminal emulators that stand
// in for one.
#include <windows.h>

#include <string_view>
#include <vector>

#include "platform/console.h"

namespace platform {
namespace {

HANDLE standard_output() {
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

// mintty and other terminals built on the Cygwin or MSYS runtime connect their programs to
// pipes named like "\msys-1888ae32e00d56aa-pty0-to-master" rather than to a console.
bool is_terminal_pipe_name(std::wstring_view name) {
    const bool runtime = name.starts_with(L"\\msys-") || name.starts_with(L"\\cygwin-");
    return runtime && name.find(L"-pty") != std::wstring_view::npos &&
           (name.ends_with(L"-to-master") || name.ends_with(L"-from-master"));
}

bool is_terminal_pipe(HANDLE handle) {
    if (GetFileType(handle) != FILE_TYPE_PIPE) {
        return false;
    }
    // FILE_NAME_INFO holds the name's length in bytes, then the name without a terminator.
    std::vector<unsigned char> storage(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(storage.data());
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, info,
                                      static_cast<DWORD>(storage.size()))) {
        return false;
    }
    return is_terminal_pipe_name(
        std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t)));
}

}  // namespace

bool stdout_is_terminal() {
    HANDLE handle = standard_output();
    return handle != nullptr && (stdout_is_console() || is_terminal_pipe(handle));
}

std::optional<std::uint16_t> console_attributes() {
    HANDLE handle = standard_output();
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (handle == nullptr || !GetConsoleScreenBufferInfo(handle, &info)) {
        return std::nullopt;
    }
    return info.wAttributes;
}

bool set_console_attributes(std::uint16_t attributes) {
    HANDLE handle = standard_output();
    return handle != nullptr && SetConsoleTextAttribute(handle, attributes) != 0;
}

bool stdout_is_console() {
    HANDLE handle = standard_output();
    DWORD mode = 0;
    return handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace platform
