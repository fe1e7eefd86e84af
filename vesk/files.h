// Whole-file reads and writes, and the conversions between UTF-8 text and paths.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk {

std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_of(const std::filesystem::path& path);

// A name no other call, in this process or another, returns: nanoseconds since 1970
// (20 digits, so names sort by time), a random token of this process, a per-process counter,
// then `suffix`.
std::string unique_name(std::string_view suffix);

// What is at `path`: a status of type not_found when nothing is. Throws Error naming the path
// when the file system cannot tell (no permission, a file where a directory should be, ...):
// a failure is never taken for absence.
std::filesystem::file_status status_of(const std::filesystem::path& path);

// The whole content. Throws std::runtime_error naming the path.
std::string read_file(const std::filesystem::path& path);

// Writes `content` under a unique name in `scratch_dir`, then renames it to `target`, so a
// reader sees either no file or the whole file. `scratch_dir` must be on the same volume.
// Throws std::runtime_error or std::filesystem::filesystem_error.
void write_file_atomically(const std::filesystem::path& scratch_dir,
                           const std::filesystem::path& target, std::string_view content);

// Creates `path` as an empty file, or leaves an existing file as it is.
void touch_file(const std::filesystem::path& path);

}  // namespace vesk
