// File-system errors and UTF-8 paths, the same on every system.
#include "platform/filesystem.h"

#include "platform/os_error.h"

namespace platform {

// Builds the error text that names the failed action and path, and converts paths to and from
// UTF-8; the text takes its path through path_to_utf8.
PathError::PathError(std::string_view action, const std::filesystem::path& path,
                     std::error_code code)
    : std::runtime_error(std::string(action) + ' ' + path_to_utf8(path) + ": " +
                         describe_code(code)),
      code_(code),
      path_(path) {}

std::string path_to_utf8(const std::filesystem::path& path) {
    // u8string() holds char8_t, so its bytes are copied unchanged into char.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace platform
