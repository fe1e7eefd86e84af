// File-system operations of the suite's homes, with errors that name the path, and paths handed
// to the system unchanged: UTF-16 on Windows, long paths included.
#pragma once

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// A failed file-system operation; what() reads "<action> <path>: <description>", for example
// "cannot create directory /tmp/x/y: No such file or directory (os error 2)".
class PathError : public std::runtime_error {
  public:
    PathError(std::string_view action, const std::filesystem::path& path, std::error_code code);
    const std::error_code& code() const noexcept { return code_; }

  private:
    std::error_code code_;
};

// Creates a directory that only the current user can enter (mode 0700 on POSIX).
// Returns false when something of that name exists already; throws PathError otherwise.
bool create_private_directory(const std::filesystem::path& path);

// Whether `path` is a directory that only its owner can enter, as create_private_directory
// makes it: owned by this user with mode 0700 on POSIX. On Windows a directory has no mode and
// inherits its security from its parent, so any directory passes.
bool is_private_directory(const std::filesystem::path& path);

// Creates `path` and any missing parents. Throws PathError.
void create_directory_tree(const std::filesystem::path& path);

// Creates or truncates the file `path` and writes `bytes`. Throws PathError.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Whether something exists at `path`, following links. A missing path or parent is false; any
// other error (no permission, a name too long) throws PathError rather than passing for absent.
bool path_exists(const std::filesystem::path& path);

// Removes `path` and everything under it, as far as it can; the first error, if any.
std::error_code remove_tree(const std::filesystem::path& path) noexcept;

// `path` as UTF-8 text, and a path from UTF-8 text, whatever the system's narrow encoding is.
std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view utf8);

// Creates or truncates `path` for binary writing, without letting child processes inherit it.
// Returns nullptr with errno set on failure.
std::FILE* open_file_for_writing(const std::filesystem::path& path);

}  // namespace platform
