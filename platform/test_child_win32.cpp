// Windows: a small child program whose behaviour the Windows platform tests choose by its
// arguments. Standard streams are used through their handles, so no text-mode translation
// touches the bytes.
//   args ARG...             write each argument as UTF-8, each followed by a NUL byte
//   echo                    copy stdin to stdout
//   env NAME                print the variable's value as UTF-8, or "<unset>"
//   exit N                  exit with code N (0 to 4294967295) at once, reading nothing
//   print TEXT              write TEXT to stdout and exit 0, reading nothing
//   sleep                   never end on its own
//   flood N M               write N bytes to stdout and N to stderr, then read stdin to its end;
//                           exit 0 when it read exactly M bytes, else 1
//   terminal PIPE           print "yes" or "no": whether stdout counts as a terminal while it
//                           is a pipe named \\.\pipe\PIPE
#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/support_win32.h"

namespace {

HANDLE standard(DWORD which) {
    return GetStdHandle(which);
}

void write_all(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        if (!WriteFile(handle, bytes.data(), size, &written, nullptr)) {
            std::exit(2);
        }
        bytes.remove_prefix(written);
    }
}

void write_out(std::string_view bytes) {
    write_all(standard(STD_OUTPUT_HANDLE), bytes);
}

template <typename Sink>
std::size_t read_input(Sink sink) {
    static char buffer[65536];
    std::size_t total = 0;
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(standard(STD_INPUT_HANDLE), buffer, sizeof buffer, &count, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) {
                return total;
            }
            std::exit(2);
        }
        if (count == 0) {
            return total;
        }
        total += count;
        sink(std::string_view(buffer, count));
    }
}

void flood(HANDLE handle, std::size_t count, char fill) {
    const std::string chunk(65536, fill);
    while (count > 0) {
        const std::size_t part = std::min(count, chunk.size());
        write_all(handle, std::string_view(chunk).substr(0, part));
        count -= part;
    }
}

// Whether stdout is a terminal while it is the client end of a pipe of the given name.
bool terminal_behind_pipe(const std::wstring& name) {
    const std::wstring path = L"\\\\.\\pipe\\" + name;
    HANDLE server = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 4096,
                                     4096, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) {
        std::exit(2);
    }
    HANDLE client = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client == INVALID_HANDLE_VALUE) {
        std::exit(2);
    }
    const HANDLE own = standard(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, client);
    const bool terminal = platform::stdout_is_terminal();
    SetStdHandle(STD_OUTPUT_HANDLE, own);
    CloseHandle(client);
    CloseHandle(server);
    return terminal;
}

int usage() {
    write_all(standard(STD_ERROR_HANDLE), "usage: platform_test_child MODE [ARGS]\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::wstring_view mode = argv[1];
    if (mode == L"args") {
        for (int i = 2; i < argc; ++i) {
            write_out(platform::to_utf8(argv[i]));
            write_out(std::string_view("\0", 1));
        }
        return 0;
    }
    if (mode == L"echo") {
        read_input([](std::string_view bytes) { write_out(bytes); });
        return 0;
    }
    if (mode == L"env" && argc == 3) {
        wchar_t value[32768];
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(argv[2], value, 32768);
        if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            write_out("<unset>");
        } else {
            write_out(platform::to_utf8(std::wstring_view(value, length)));
        }
        return 0;
    }
    if (mode == L"exit" && argc == 3) {
        ExitProcess(static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10)));
    }
    if (mode == L"print" && argc == 3) {
        write_out(platform::to_utf8(argv[2]));
        return 0;
    }
    if (mode == L"sleep") {
        for (;;) {
            Sleep(INFINITE);
        }
    }
    if (mode == L"flood" && argc == 4) {
        const std::size_t count = std::wcstoull(argv[2], nullptr, 10);
        flood(standard(STD_OUTPUT_HANDLE), count, 'o');
        flood(standard(STD_ERROR_HANDLE), count, 'e');
        const std::size_t read = read_input([](std::string_view) {});
        return read == std::wcstoull(argv[3], nullptr, 10) ? 0 : 1;
    }
    if (mode == L"terminal" && argc == 3) {
        write_out(terminal_behind_pipe(argv[2]) ? "yes" : "no");
        return 0;
    }
    return usage();
}
