// POSIX: directories through mkdir, files through open and write, all close-on-exec.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/filesystem.h"
#include "platform/os_error.h"

namespace platform {
namespace {

std::error_code last_error() {
    return {errno, os_category()};
}

// Whether a directory entry is a directory, links followed; a dangling link is not.
bool entry_is_directory(const std::filesystem::path& directory, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) {
        return entry.d_type == DT_DIR;
    }
    const std::filesystem::path path = directory / entry.d_name;
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    if (errno == ENOENT) {
        return false;
    }
    throw PathError("cannot read", path, last_error());
}

}  // namespace

bool create_private_directory(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), S_IRWXU) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    throw PathError("cannot create directory", path, last_error());
}

bool is_private_directory(const std::filesystem::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           (info.st_mode & 07777) == S_IRWXU && info.st_uid == ::geteuid();
}

void create_directory_tree(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        throw PathError("cannot create directory", path, {error.value(), os_category()});
    }
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0) {
        throw PathError("cannot create file", path, last_error());
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(file, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            const std::error_code error = last_error();
            ::close(file);
            throw PathError("cannot write file", path, error);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(file) != 0) {
        throw PathError("cannot write file", path, last_error());
    }
}

bool path_exists(const std::filesystem::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        return true;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return false;
    }
    throw PathError("cannot read", path, last_error());
}

std::error_code remove_tree(const std::filesystem::path& path) noexcept {
    // Another remover of the same tree (a case ending while an interrupt cleans up its home)
    // makes entries vanish under this walk, which then stops early with "no such file"; walking
    // again removes what is left. The tree is removed once its root is gone, whoever removed
    // the last of it. A walk stops early only when the other remover took an entry away, so
    // walks go on while that remover makes progress; the bound only guards against a tree that
    // something keeps filling and emptying for ever.
    constexpr int k_walks = 100'000;
    std::error_code error;
    for (int walk = 0; walk < k_walks; ++walk) {
        error.clear();
        std::filesystem::remove_all(path, error);
        if (error != std::errc::no_such_file_or_directory) {
            return error;
        }
        std::error_code status_error;
        if (std::filesystem::symlink_status(path, status_error).type() ==
            std::filesystem::file_type::not_found) {
            return {};
        }
    }
    return error;
}

// A directory that a running program fills again is not empty (EEXIST where the system says so
// that way); one that a program uses as its mount point or working root is busy.
bool may_clear_when_users_end(const std::error_code& error) noexcept {
    return error == std::errc::directory_not_empty || error == std::errc::file_exists ||
           error == std::errc::device_or_resource_busy;
}

std::FILE* open_file_for_writing(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "wbe");
}

PathKind path_kind(const std::filesystem::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return PathKind::missing;
        }
        throw PathError("cannot read", path, last_error());
    }
    if (S_ISREG(info.st_mode)) {
        return PathKind::file;
    }
    return S_ISDIR(info.st_mode) ? PathKind::directory : PathKind::other;
}

std::optional<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& directory) {
    DIR* const stream = ::opendir(directory.c_str());
    if (stream == nullptr) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw PathError("cannot list directory", directory, last_error());
    }
    std::vector<DirectoryEntry> entries;
    try {
        for (;;) {
            errno = 0;
            const dirent* const entry = ::readdir(stream);
            if (entry == nullptr) {
                if (errno != 0) {
                    throw PathError("cannot list directory", directory, last_error());
                }
                break;
            }
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                entries.push_back({entry->d_name, entry_is_directory(directory, *entry)});
            }
        }
    } catch (...) {
        ::closedir(stream);
        throw;
    }
    ::closedir(stream);
    return entries;
}

bool create_directory(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0777) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    throw PathError("cannot create directory", path, last_error());
}

std::string read_file(const std::filesystem::path& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        throw PathError("cannot open file", path, last_error());
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const std::error_code error = last_error();
            ::close(file);
            throw PathError("cannot read file", path, error);
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(file);
    return content;
}

void create_file_if_missing(const std::filesystem::path& path) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (file < 0) {
        throw PathError("cannot create file", path, last_error());
    }
    if (::close(file) != 0) {
        throw PathError("cannot create file", path, last_error());
    }
}

bool move_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    throw PathError("cannot move " + path_to_utf8(from) + " to", to, last_error());
}

bool remove_path(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    if (errno != EISDIR && errno != EPERM) {
        throw PathError("cannot remove", path, last_error());
    }
    if (::rmdir(path.c_str()) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    throw PathError("cannot remove", path, last_error());
}

}  // namespace platform
