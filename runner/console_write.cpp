#include "runner/console_write.h"

#include <cerrno>

#include "platform/os_error.h"
#include "platform/standard_streams.h"

namespace runner {
namespace {

void write_or_throw(std::FILE* stream, std::string_view bytes) {
    const std::lock_guard lock(console_mutex());
    if (!write_stream_locked(stream, bytes)) {
        throw platform::os_error(errno);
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
