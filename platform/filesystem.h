// File-system operations that the standard library cannot express portably.
#pragma once

#include <cstdio>
#include <filesystem>

namespace platform {

// Creates a directory that only the current user can enter (mode 0700 on POSIX).
// Returns false when something of that name exists already; throws std::system_error otherwise.
bool create_private_directory(const std::filesystem::path& path);

// Creates or truncates `path` for binary writing, without letting child processes inherit it.
// Returns nullptr with errno set on failure.
std::FILE* open_file_for_writing(const std::filesystem::path& path);

}  // namespace platform
