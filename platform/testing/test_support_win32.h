// Windows: where the platform tests find their child program.
#pragma once

#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace platform {

// platform_test_child.exe beside the running test executable, as a native path in UTF-8.
inline std::string test_child_path() {
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    if (length == 0 || length == MAX_PATH) {
        throw std::runtime_error("cannot find the path of the test executable");
    }
    const std::u8string child =
        (std::filesystem::path(own).parent_path() / L"platform_test_child.exe").u8string();
    return std::string(child.begin(), child.end());
}

}  // namespace platform
