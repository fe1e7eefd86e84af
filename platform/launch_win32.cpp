// Windows: programs and batch files as CreateProcessW starts them.
#include "platform/launch_win32.h"

#include <windows.h>

#include <optional>

#include "platform/os_error.h"
#include "platform/support_win32.h"
#include "platform/windows_command_line.h"

namespace platform {
namespace {

// The system's own cmd.exe, never one that the search path or the working directory offers.
std::wstring command_interpreter() {
    std::wstring directory(MAX_PATH, L'\0');
    for (;;) {
        const UINT length =
            GetSystemDirectoryW(directory.data(), static_cast<UINT>(directory.size()));
        if (length == 0) {
            throw last_os_error();
        }
        if (length < directory.size()) {
            directory.resize(length);
            return directory + L"\\cmd.exe";
        }
        directory.resize(length);
    }
}

}  // namespace

Launch launch_of(std::string_view program, std::span<const std::string> arguments) {
    if (is_batch_file(program)) {
        return Launch{command_interpreter(), to_wide(batch_command_line(program, arguments))};
    }
    const std::optional<std::string> line = windows_command_line(program, arguments);
    if (!line) {
        throw os_error(ERROR_INVALID_PARAMETER);
    }
    const bool is_path = program.find_first_of("\\/:") != std::string_view::npos;
    return Launch{is_path ? to_wide(program) : std::wstring(), to_wide(*line)};
}

}  // namespace platform
