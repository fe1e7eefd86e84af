// POSIX: standard streams carry bytes unchanged already; closed descriptors 0 to 2 are filled.
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace platform {

void use_binary_standard_streams() {}

bool write_standard_stream(std::FILE* stream, std::string_view bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
        return false;
    }
    return std::fflush(stream) == 0;
}

void open_closed_standard_streams() {
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(descriptor, F_GETFD) != -1) {
            continue;
        }
        if (errno != EBADF) {
            throw os_error(errno);
        }
        // The lowest free number is taken, and every lower standard descriptor is open by now.
        const int opened = ::open("/dev/null", O_RDONLY);
        if (opened == -1) {
            throw os_error(errno);
        }
        if (opened != descriptor) {
            ::close(opened);
            throw os_error(EBADF);
        }
    }
}

}  // namespace platform
