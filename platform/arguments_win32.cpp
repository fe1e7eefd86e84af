// Windows: arguments parsed from the UTF-16 command line.
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <memory>

#include "platform/arguments.h"
#include "platform/support_win32.h"

namespace platform {

std::vector<std::string> utf8_arguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        throw last_os_error();
    }
    const std::unique_ptr<wchar_t*, decltype(&LocalFree)> owner(wide, &LocalFree);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        arguments.push_back(to_utf8(wide[i]));
    }
    return arguments;
}

}  // namespace platform
