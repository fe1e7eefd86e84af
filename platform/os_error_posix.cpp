// POSIX: OS error descriptions from strerror.
#include "platform/os_error.h"

#include <cstring>

namespace platform {
namespace {

class OsCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "os"; }
    std::string message(int code) const override {
        char buffer[256];
        // The GNU strerror_r may return a static string instead of filling the buffer.
        const char* text = strerror_r(code, buffer, sizeof buffer);
        return std::string(text) + " (os error " + std::to_string(code) + ")";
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
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        return os_category().message(code.value());
    }
    return code.message();
}

}  // namespace platform
