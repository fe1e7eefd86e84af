// Whole-file reads and writes, and the conversions between UTF-8 text and paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"

namespace vesk {

std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_of(const std::filesystem::path& path);

// A name no other call, in this process or another, returns: nanoseconds since 1970
// (20 digits, so names sort by time), a random token of this process, a per-process counter,
// then `suffix`.
std::string unique_name(std::string_view suffix);

// Every call below that touches the disk goes through the platform's file operations, which take
// paths of any length, and throws Error "vesk: cannot <doing> <path>: <reason>" when it fails.

// What is at `path`; missing only when nothing is: a failure is never taken for absence.
platform::PathKind kind_of(const std::filesystem::path& path);

// The entries of the directory `dir`; nullopt when it does not exist. `doing` names the purpose
// in an error, as in "list the perches in".
std::optional<std::vector<platform::DirectoryEntry>> entries_of(const std::filesystem::path& dir,
                                                                std::string_view doing);

// Creates `path` and any missing parents.
void make_directories(const std::filesystem::path& path);
// Creates the directory `path`; false when something of that name exists already.
bool make_directory(const std::filesystem::path& path);

// The whole content.
std::string read_file(const std::filesystem::path& path);

// Writes `content` under a unique name in `scratch_dir`, then renames it to `target`, so a
// reader sees either no file or the whole file. `scratch_dir` must be on the same volume.
void write_file_atomically(const std::filesystem::path& scratch_dir,
                           const std::filesystem::path& target, std::string_view content);

// Creates `path` as an empty file, or leaves an existing file as it is.
void touch_file(const std::filesystem::path& path);

// Renames `from` to `to`; false when `from` is gone (another process took it first).
bool move_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file or an empty directory; false when there was none.
bool remove_entry(const std::filesystem::path& path);

}  // namespace vesk
