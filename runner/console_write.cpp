#include "runner/console_write.h"

#include <cerrno>

#include "platform/os_error.h"
#include "platform/standard_streams.h"

namespace runner {
namespace {

// The lock is released before the throw: an exception that nobody catches ends in the
// terminate handler, which takes the same lock without unwinding first.
void write_or_throw(std::FILE* stream, std::string_view bytes) {
    int error = 0;
    {
        const std::lock_guard lock(console_mutex());
        if (!write_stream_locked(stream, bytes)) {
            error = errno != 0 ? errno : EIO;
        }
    }
    if (error != 0) {
        throw platform::os_error(error);
    }
}

}  // namespace

std::mutex& console_mutex() {
    static std::mutex mutex;
    return mutex;
}

bool write_stream_locked(std::FILE* stream, std::string_view bytes) {
    return platform::write_standard_stream(stream, bytes);
}

void write_stdout(std::string_view bytes) {
    write_or_throw(stdout, bytes);
}

void write_stderr(std::string_view bytes) {
    write_or_throw(stderr, bytes);
}

}  // namespace runner
