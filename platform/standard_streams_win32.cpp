// Windows: standard streams switched from the C runtime's text mode to binary mode, and text
// for a console written to it as UTF-16.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/console_text.h"
#include "platform/os_error.h"
#include "platform/standard_streams.h"
#include "platform/support_win32.h"

namespace platform {
namespace {

// The console behind `stream`, or nullptr when it goes to a file, a pipe or nowhere.
HANDLE console_of(std::FILE* stream) {
    const int descriptor = _fileno(stream);
    if (descriptor < 0) {
        return nullptr;
    }
    auto* const handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        return nullptr;
    }
    return handle;
}

// The part of each stream's text that waits for the rest of a letter.
ConsoleText& pending_text(std::FILE* stream) {
    static ConsoleText output;
    static ConsoleText error;
    return stream == stderr ? error : output;
}

bool write_console(HANDLE console, std::wstring_view text) {
    // Large writes to a console can fail for want of its buffer: pieces of a few thousand
    // units, never cutting a surrogate pair in two.
    constexpr std::size_t k_piece = 8192;
    while (!text.empty()) {
        std::size_t length = std::min(text.size(), k_piece);
        if (length < text.size() && IS_HIGH_SURROGATE(text[length - 1])) {
            --length;
        }
        DWORD written = 0;
        if (!WriteConsoleW(console, text.data(), static_cast<DWORD>(length), &written, nullptr) ||
            written == 0) {
            errno = EIO;
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

}  // namespace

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

bool write_standard_stream(std::FILE* stream, std::string_view bytes) {
    HANDLE console = console_of(stream);
    if (console == nullptr) {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
            return false;
        }
        return std::fflush(stream) == 0;
    }
    // Whatever the C stream still buffers goes first, to keep the order of the output.
    if (std::fflush(stream) != 0) {
        return false;
    }
    try {
        return write_console(console, to_wide_lossy(pending_text(stream).complete(bytes)));
    } catch (const std::exception&) {
        errno = EIO;
        return false;
    }
}

// The C runtime marks descriptors 0 to 2 as in use at start-up even when the process has no
// handle for them, so a file opened later never takes a standard stream's place, and a write to
// such a stream fails already.
void open_closed_standard_streams() {}

}  // namespace platform
