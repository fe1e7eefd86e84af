// Error descriptions with the thrower's explanation, the same on every system.
#include "platform/os_error.h"

#include <filesystem>
#include <string_view>

namespace platform {

std::string describe(const std::system_error& error) {
    std::string description = describe_code(error.code());
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&error) != nullptr) {
        return description;
    }
    // what() is the explanation, ": " and the code's message, or the message alone.
    const std::string_view what = error.what();
    const std::string message = ": " + error.code().message();
    if (what.size() > message.size() && what.ends_with(message)) {
        return std::string(what.substr(0, what.size() - message.size())) + ": " + description;
    }
    return description;
}

}  // namespace platform
