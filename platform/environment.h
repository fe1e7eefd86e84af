// The suite's own environment: read, and changed once at the start, before any thread runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of an environment variable as bytes (UTF-8 on Windows); nullopt when unset.
std::optional<std::string> get_env(std::string_view name);

// Removes the variables that name the temporary directory (TMPDIR; TMP and TEMP on Windows) where
// they are set but empty, as most programs take them to be unset: the suite's homes and its
// tools' temporary directory are then the system's default. Call before any thread starts.
// Throws std::system_error.
void forget_empty_temporary_directory();

}  // namespace platform
