// Windows: OS error descriptions from the system's message table.
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/os_error.h"
#include "platform/support_win32.h"

namespace platform {
namespace {

// The system's text for a Windows error code, without the line break it ends with; empty when
// the table has none.
std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0) {
        return {};
    }
    std::wstring text(buffer, length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    return to_utf8(text);
}

class OsCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "os"; }
    std::string message(int code) const override {
        std::string text = system_message(static_cast<DWORD>(code));
        if (text.empty()) {
            text = "Unknown error";
        }
        return text + " (os error " + std::to_string(code) + ")";
    }
};

}  // namespace

const std::error_category& os_category() {
    static const OsCategory category;
    return category;
}

std::system_error os_error(int code) {
    return std::system_error(code, os_category());
}

std::string describe_code(const std::error_code& code) {
    // The C runtime's errno values (std::filesystem reports some) are not Windows error codes:
    // their own text is the right one, with the number as the runtime gave it.
    if (code.category() == std::generic_category()) {
        return std::string(std::strerror(code.value())) + " (os error " +
               std::to_string(code.value()) + ")";
    }
    if (code.category() == std::system_category()) {
        return os_category().message(code.value());
    }
    return code.message();
}

}  // namespace platform
