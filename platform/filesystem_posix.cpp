// POSIX: private directories through mkdir, files opened close-on-exec.
#include "platform/filesystem.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/os_error.h"

namespace platform {

bool create_private_directory(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), S_IRWXU) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    throw os_error(errno);
}

std::FILE* open_file_for_writing(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "wbe");
}

}  // namespace platform
