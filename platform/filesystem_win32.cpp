// Windows: directories and files through the UTF-16 entry points, with extended-length paths so
// that a home deep under a long temporary directory works past MAX_PATH; files opened without
// inheritance.
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/filesystem.h"
#include "platform/handle_win32.h"
#include "platform/os_error.h"

namespace platform {
namespace {

// Carries out file and directory operations through Win32 calls. Nearly every path first goes
// through system_path, and a failed call's GetLastError value becomes the error code that a
// PathError or the result of remove_tree carries. Conditions a caller expects, such as a missing
// path or a name already taken, mostly come back as return values instead. The last error is
// per-thread state that later system calls may overwrite, so it must be read or saved before the
// next one, cleanup included.
std::error_code last_error() {
    return {static_cast<int>(GetLastError()), os_category()};
}

// An absolute path in the extended-length form ("\\?\C:\..." or "\\?\UNC\server\share\..."),
// which the system takes as it stands and without the MAX_PATH limit. That form is never
// normalised by the system, so "/", "." and ".." are resolved here first. Relative paths stay
// as they are: the prefix cannot carry them.
std::wstring system_path(const std::filesystem::path& path) {
    // Works on the text alone, without asking the system: C:/a/./b/../c becomes C:\a\c, and then
    // \\?\C:\a\c below.
    std::wstring text = path.lexically_normal().native();
    std::replace(text.begin(), text.end(), L'/', L'\\');
    // A rooted path without a drive, such as \tmp, is not absolute on Windows and also stays as it
    // is. The second test keeps the prefix from being added twice.
    if (!path.is_absolute() || text.starts_with(LR"(\\?\)")) {
        return text;
    }
    if (text.starts_with(LR"(\\)")) {
        // The two leading backslashes give way to the prefix: \\server\share\x becomes
        // \\?\UNC\server\share\x.
        return LR"(\\?\UNC\)" + text.substr(2);
    }
    return LR"(\\?\)" + text;
}

// Windows tells a missing last component (file not found) from a missing parent (path not found);
// the callers here treat both as absent.
bool is_missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Empties `directory` depth first and leaves the directory itself to the caller, because
// RemoveDirectoryW takes only an empty one. A failure does not stop the walk, so as much as
// possible goes. Only the first error is kept: the "not empty" that a parent then reports cannot
// hide the cause further down.
void remove_entries(const std::wstring& directory, std::error_code& first_error) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileExW((directory + L"\\*").c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        if (!first_error) {
            first_error = last_error();
        }
        return;
    }
    do {
        const std::wstring_view name = entry.cFileName;
        // These name the directory itself and its parent, which the walk must neither enter nor
        // remove.
        if (name == L"." || name == L"..") {
            continue;
        }
        const std::wstring child = directory + L"\\" + entry.cFileName;
        const DWORD attributes = entry.dwFileAttributes;
        BOOL removed = FALSE;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            // A link to a directory is removed itself, never followed.
            if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                remove_entries(child, first_error);
            }
            removed = RemoveDirectoryW(child.c_str());
        } else {
            // DeleteFileW refuses a read-only file, so the attribute goes first. The result is not
            // checked, since a failure here shows up in the deletion that follows.
            if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
                SetFileAttributesW(child.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
            }
            removed = DeleteFileW(child.c_str());
        }
        if (!removed && !first_error) {
            first_error = last_error();
        }
    } while (FindNextFileW(search, &entry));
    // FindNextFileW returns FALSE both at the end and on failure; only the error tells them apart,
    // and it has to be read before FindClose can change it.
    if (GetLastError() != ERROR_NO_MORE_FILES && !first_error) {
        first_error = last_error();
    }
    FindClose(search);
}

}  // namespace

// The default security of a new directory comes from its parent; under the user's temporary
// directory that already keeps other users out, which is what the POSIX mode 0700 gives.
bool create_private_directory(const std::filesystem::path& path) {
    if (CreateDirectoryW(system_path(path).c_str(), nullptr)) {
        return true;
    }
    // Given for a file of that name as well, so false does not promise that a directory is there.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        return false;
    }
    throw PathError("cannot create directory", path, last_error());
}

bool is_private_directory(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set and would pass the directory test, so it is
    // excluded first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Tries the whole path first and climbs only when a parent is missing. With only C:\a present,
// C:\a\b\c fails, the recursion creates C:\a\b, and the second attempt creates c.
void create_directory_tree(const std::filesystem::path& path) {
    const std::wstring target = system_path(path);
    if (CreateDirectoryW(target.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
        return;
    }
    if (GetLastError() != ERROR_PATH_NOT_FOUND || !path.has_relative_path() ||
        path.parent_path() == path) {
        throw PathError("cannot create directory", path, last_error());
    }
    platform::create_directory_tree(path.parent_path());
    // Someone else may have created it since the first attempt, which is as good.
    if (!CreateDirectoryW(target.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        throw PathError("cannot create directory", path, last_error());
    }
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    HANDLE created = CreateFileW(system_path(path).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
        throw PathError("cannot create file", path, last_error());
    }
    const OwnedHandle file(created);
    while (!bytes.empty()) {
        // WriteFile counts in a DWORD, so a chunk is at most 1 GiB and the cast cannot overflow:
        // 2.5 GiB takes writes of 1, 1 and 0.5 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) {
            throw PathError("cannot write file", path, last_error());
        }
        // Drops only what was really written, so a short write goes on with the rest.
        bytes.remove_prefix(written);
    }
}

// Opens the path rather than reading its attributes, because those describe a link itself and a
// dangling link would pass for existing. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open
// a directory.
bool path_exists(const std::filesystem::path& path) {
    // Opening with no access rights follows links and needs no permission on the file itself.
    HANDLE file = CreateFileW(system_path(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return true;
    }
    if (is_missing(GetLastError())) {
        return false;
    }
    throw PathError("cannot read", path, last_error());
}

// The root's own attributes choose the way: a missing root counts as removed, a file is deleted, a
// link to a directory is removed without touching its target, and a real directory is emptied by
// remove_entries first.
std::error_code remove_tree(const std::filesystem::path& path) noexcept {
    try {
        const std::wstring target = system_path(path);
        const DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return is_missing(GetLastError()) ? std::error_code() : last_error();
        }
        std::error_code first_error;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            if (!DeleteFileW(target.c_str())) {
                first_error = last_error();
            }
            return first_error;
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            remove_entries(target, first_error);
        }
        // Recorded only when nothing below failed: for a file held open, the caller gets its
        // sharing violation, not the "not empty" that results from it.
        if (!RemoveDirectoryW(target.c_str()) && !first_error) {
            first_error = last_error();
        }
        return first_error;
    } catch (const std::bad_alloc&) {
        // The path strings built on the way may run out of memory, and an exception leaving a
        // noexcept function would end the program.
        return std::make_error_code(std::errc::not_enough_memory);
    }
}

// A file that a running program holds open cannot be deleted (a sharing or lock violation), or
// is only marked for deletion, which makes its directory not empty and the file itself refuse
// access until the program closes it.
bool may_clear_when_users_end(const std::error_code& error) noexcept {
    // The values below are Windows error numbers and mean nothing in another category, such as the
    // generic one of remove_tree's out-of-memory result.
    if (error.category() != os_category()) {
        return false;
    }
    switch (error.value()) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_DIR_NOT_EMPTY:
        // A plain lack of permission gives this code too, so true means that another try may help,
        // not that it will.
        case ERROR_ACCESS_DENIED:
            return true;
        default:
            return false;
    }
}

std::FILE* open_file_for_writing(const std::filesystem::path& path) {
    // In the mode, N keeps child processes from inheriting the file and b turns off newline
    // translation.
    return _wfopen(path.c_str(), L"wbN");
}

// Attributes settle ordinary entries without opening them; only a reparse point costs an open.
// PathKind::other is not returned here: what is not a directory counts as a file.
PathKind path_kind(const std::filesystem::path& path) {
    const std::wstring target = system_path(path);
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (is_missing(GetLastError())) {
            return PathKind::missing;
        }
        throw PathError("cannot read", path, last_error());
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A link: what it leads to counts, which only opening it tells.
        HANDLE opened =
            CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (opened == INVALID_HANDLE_VALUE) {
            if (is_missing(GetLastError())) {
                return PathKind::missing;
            }
            throw PathError("cannot read", path, last_error());
        }
        const OwnedHandle file(opened);
        BY_HANDLE_FILE_INFORMATION information;
        if (!GetFileInformationByHandle(file.get(), &information)) {
            throw PathError("cannot read", path, last_error());
        }
        // The open followed the link, so these are the target's attributes and replace those of
        // the link.
        attributes = information.dwFileAttributes;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::directory : PathKind::file;
}

std::optional<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& directory) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileExW((system_path(directory) + L"\\*").c_str(), FindExInfoBasic,
                                     &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        // Saved now, because path_kind makes system calls of its own that can replace the last
        // error.
        const std::error_code error = last_error();
        // What the search answers for a missing directory or for a file in its place differs
        // between systems (not found, an invalid name, not a directory): the path itself tells.
        switch (path_kind(directory)) {
            case PathKind::missing:
                return std::nullopt;
            case PathKind::directory:
                throw PathError("cannot list directory", directory, error);
            default:
                // A file in the directory's place gets one fixed error, whatever the search
                // answered.
                throw PathError("cannot list directory", directory,
                                {ERROR_DIRECTORY, os_category()});
        }
    }
    std::vector<DirectoryEntry> entries;
    do {
        const std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L"..") {
            // The flag comes from the entry itself, with nothing opened: on Windows a link to a
            // directory carries the directory attribute too.
            entries.push_back({std::filesystem::path(entry.cFileName),
                               (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
        }
    } while (FindNextFileW(search, &entry));
    // Taken before FindClose can change it. Any value but ERROR_NO_MORE_FILES means the listing
    // broke off, and the entries read so far are dropped rather than returned as complete.
    const std::error_code error = last_error();
    FindClose(search);
    if (error.value() != ERROR_NO_MORE_FILES) {
        throw PathError("cannot list directory", directory, error);
    }
    return entries;
}

// Makes one level only: a missing parent throws here, where create_directory_tree would create it.
bool create_directory(const std::filesystem::path& path) {
    if (CreateDirectoryW(system_path(path).c_str(), nullptr)) {
        return true;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        return false;
    }
    throw PathError("cannot create directory", path, last_error());
}

std::string read_file(const std::filesystem::path& path) {
    HANDLE opened = CreateFileW(system_path(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        throw PathError("cannot open file", path, last_error());
    }
    const OwnedHandle file(opened);
    std::string content;
    char buffer[8192];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
            throw PathError("cannot read file", path, last_error());
        }
        // A successful read of zero bytes marks the end of the file; an empty file gets here at
        // once and yields an empty string.
        if (got == 0) {
            return content;
        }
        content.append(buffer, got);
    }
}

// OPEN_ALWAYS keeps the content of an existing file, which CREATE_ALWAYS in write_file would
// discard. It sets ERROR_ALREADY_EXISTS even on success, so only the handle tells whether the call
// failed.
void create_file_if_missing(const std::filesystem::path& path) {
    HANDLE created = CreateFileW(system_path(path).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
        throw PathError("cannot create file", path, last_error());
    }
    CloseHandle(created);
}

bool move_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_COPY_ALLOWED a file is not copied to another volume; such a move fails and
    // throws.
    if (MoveFileExW(system_path(from).c_str(), system_path(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING)) {
        return true;
    }
    if (is_missing(GetLastError())) {
        return false;
    }
    throw PathError("cannot move " + path_to_utf8(from) + " to", to, last_error());
}

bool remove_path(const std::filesystem::path& path) {
    const std::wstring target = system_path(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (is_missing(GetLastError())) {
            return false;
        }
        throw PathError("cannot remove", path, last_error());
    }
    // Each call takes only its own kind, so the attributes choose. A link to a directory goes
    // through RemoveDirectoryW, which removes the link and not its target.
    const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                             ? RemoveDirectoryW(target.c_str())
                             : DeleteFileW(target.c_str());
    if (removed) {
        return true;
    }
    // It may have vanished since its attributes were read, which counts as nothing to remove.
    if (is_missing(GetLastError())) {
        return false;
    }
    throw PathError("cannot remove", path, last_error());
}

}  // namespace platform
