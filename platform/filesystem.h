// File-system operations of the suite's homes, with errors that name the path, and paths handed
// to the system unchanged: UTF-16 on Windows, long paths included.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// A failed file-system operation; what() reads "<action> <path>: <description>", for example
// "cannot create directory /tmp/x/y: No such file or directory (os error 2)".
class PathError : public std::runtime_error {
  public:
    PathError(std::string_view action, const std::filesystem::path& path, std::error_code code);
    const std::error_code& code() const noexcept { return code_; }
    const std::filesystem::path& path() const noexcept { return path_; }

  private:
    std::error_code code_;
    std::filesystem::path path_;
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

// Whether an error of remove_tree may clear once the programs that use the tree have ended: a
// directory that one of them still fills, a file that one of them holds open. Any other error
// (no permission, a read-only file system) comes back on every try.
bool may_clear_when_users_end(const std::error_code& error) noexcept;

// `path` as UTF-8 text, and a path from UTF-8 text, whatever the system's narrow encoding is.
std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view utf8);

// Creates or truncates `path` for binary writing, without letting child processes inherit it.
// Returns nullptr with errno set on failure.
std::FILE* open_file_for_writing(const std::filesystem::path& path);

// What is at a path, links followed.
enum class PathKind { missing, file, directory, other };

// Missing only when the path does not exist; any other failure (no permission, a file where a
// directory should be, a name too long) throws PathError.
PathKind path_kind(const std::filesystem::path& path);

struct DirectoryEntry {
    std::filesystem::path name;
    bool is_directory;
};

// The entries of `directory` but "." and "..", in no particular order; nullopt when the
// directory does not exist. Throws PathError otherwise, also for a file in its place.
std::optional<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& directory);

// Creates one directory with the default permissions. Returns false when something of that
// name exists already; throws PathError otherwise.
bool create_directory(const std::filesystem::path& path);

// The whole content of the file `path`. Throws PathError.
std::string read_file(const std::filesystem::path& path);

// Creates `path` as an empty file, or leaves a file that is there as it is. Throws PathError.
void create_file_if_missing(const std::filesystem::path& path);

// Renames `from` to `to`, replacing a file at `to`. Returns false when `from` or the directory
// of `to` does not exist (another process may have moved it first); throws PathError otherwise.
bool move_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file or an empty directory. Returns false when there was none; throws PathError
// otherwise, also for a directory that is not empty.
bool remove_path(const std::filesystem::path& path);

}  // namespace platform
