// Texts that reach the OS as C strings, where a NUL byte would silently end them.
#pragma once

#include <string_view>

namespace platform {

inline bool holds_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

}  // namespace platform
