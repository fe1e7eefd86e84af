// POSIX: directories through mkdir, files through open and write, all close-on-exec.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/filesystem.h"
#include "platform/os_error.h"

namespace platform {
namespace {

std::error_code last_error() {
    return {errno, os_category()};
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
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return error;
}

std::FILE* open_file_for_writing(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "wbe");
}

}  // namespace platform
