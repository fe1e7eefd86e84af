// Windows: standard streams switched from the C runtime's text mode to binary mode.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>

#include "platform/os_error.h"
#include "platform/standard_streams.h"

namespace platform {

void use_binary_standard_streams() {
    for (std::FILE* stream : {stdin, stdout, stderr}) {
        // A stream the process was started without (no console, no handle) has no mode to set.
        const int descriptor = _fileno(stream);
        if (descriptor < 0) {
            continue;
        }
        if (_setmode(descriptor, _O_BINARY) == -1) {
            throw std::system_error(errno, std::generic_category());
        }
    }
}

// The C runtime marks descriptors 0 to 2 as in use at start-up even when the process has no
// handle for them, so a file opened later never takes a standard stream's place, and a write to
// such a stream fails already.
void open_closed_standard_streams() {}

}  // namespace platform
