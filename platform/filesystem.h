// File-system operations that the standard library cannot express portably.
#pragma once

#include <filesystem>

namespace platform {

// Creates a directory that only the current user can enter (mode 0700 on POSIX).
// Returns false when something of that name exists already; throws std::system_error otherwise.
bool create_private_directory(const std::filesystem::path& path);

}  // namespace platform
