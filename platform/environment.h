// The suite's own environment, read-only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of an environment variable as bytes (UTF-8 on Windows); nullopt when unset.
std::optional<std::string> get_env(std::string_view name);

}  // namespace platform
