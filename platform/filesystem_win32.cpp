// Windows: private directories through CreateDirectoryW, files opened without inheritance.
#include <windows.h>

#include "platform/filesystem.h"
#include "platform/support_win32.h"

namespace platform {

// The default security of a new directory comes from its parent; under the user's temporary
// directory that already keeps other users out, which is what the POSIX mode 0700 gives.
bool create_private_directory(const std::filesystem::path& path) {
    if (CreateDirectoryW(path.c_str(), nullptr)) {
        return true;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        return false;
    }
    throw last_os_error();
}

std::FILE* open_file_for_writing(const std::filesystem::path& path) {
    return _wfopen(path.c_str(), L"wbN");
}

}  // namespace platform
