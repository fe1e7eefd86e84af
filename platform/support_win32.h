// Windows: what every Windows source of this layer needs, without a Windows type in sight.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// UTF-8 to UTF-16. Throws std::system_error (ERROR_NO_UNICODE_TRANSLATION) on invalid UTF-8,
// since a text that cannot cross the system boundary unchanged must not cross it at all.
std::wstring to_wide(std::string_view utf8);

// UTF-8 to UTF-16 for display: each invalid byte becomes U+FFFD.
std::wstring to_wide_lossy(std::string_view utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view utf16);

// The calling thread's GetLastError() as an os_error.
std::system_error last_os_error();

}  // namespace platform
