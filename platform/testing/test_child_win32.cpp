// Windows: a small child program whose behaviour the Windows platform tests choose by its
// arguments. Standard streams are used through their handles (but in stdio-echo), so no
// text-mode translation touches the bytes.
//   args ARG...             write each argument as UTF-8, each followed by a NUL byte
//   echo                    copy stdin to stdout
//   stdio-echo              the same through std::cin and std::cout in binary mode
//   env NAME                print the variable's value as UTF-8, or "<unset>"
//   exit N                  exit with code N (0 to 4294967295) at once, reading nothing
//   print TEXT              write TEXT to stdout and exit 0, reading nothing
//   sleep                   never end on its own
//   flood N M               write N bytes to stdout and N to stderr, then read stdin to its end;
//                           exit 0 when it read exactly M bytes, else 1
//   terminal PIPE           print "yes" or "no": whether stdout counts as a terminal while it
//                           is a pipe named \\.\pipe\PIPE
//   tree stay|exit|leave    start a grandchild that holds stdout and stderr open for 20 s and
//                           print its id and its own; `leave`: the grandchild asks to break away
//                           from the job, and stays in it when refused; then `stay` never ends
//                           on its own, the others exit 0
//   hold                    the grandchild of `tree`: live for 20 s
//   interrupt once|twice|return
//                           take interrupts with a clean-up that prints "clean-up started\n",
//                           waits 500 ms and prints "clean-up done\n"; deliver Ctrl-C, then
//                           once the clean-up has started wait, deliver it again and wait, or
//                           return 0
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/standard_streams.h"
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

// Starts this program as `hold` with stdout and stderr inherited; the process or nothing.
HANDLE start_holder(DWORD flags) {
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    if (length == 0 || length == MAX_PATH) {
        std::exit(2);
    }
    std::wstring command_line = L"\"" + std::wstring(own, length) + L"\" hold";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = standard(STD_OUTPUT_HANDLE);
    startup.hStdError = standard(STD_ERROR_HANDLE);
    for (HANDLE handle : {startup.hStdOutput, startup.hStdError}) {
        if (!SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            std::exit(2);
        }
    }
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(own, command_line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &startup, &info)) {
        return nullptr;
    }
    CloseHandle(info.hThread);
    return info.hProcess;
}

int tree(std::string_view how) {
    HANDLE grandchild = how == "leave" ? start_holder(CREATE_BREAKAWAY_FROM_JOB) : nullptr;
    if (grandchild == nullptr) {
        grandchild = start_holder(0);
    }
    if (grandchild == nullptr) {
        return 2;
    }
    write_out(std::to_string(GetProcessId(grandchild)) + " " +
              std::to_string(GetCurrentProcessId()) + "\n");
    CloseHandle(grandchild);
    if (how == "stay") {
        for (;;) {
            Sleep(INFINITE);
        }
    }
    return 0;
}

std::atomic<bool> clean_up_started{false};

void clean_up_slowly(std::string_view request) {
    write_out("clean-up started by " + std::string(request) + "\n");
    clean_up_started = true;
    Sleep(500);
    write_out("clean-up done\n");
}

// Delivers Ctrl-C as the system does: on a new thread of this process, through the routine that
// calls the registered handlers.
void deliver_ctrl_c() {
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
    HANDLE thread =
        routine != nullptr
            ? CreateThread(nullptr, 0, routine,
                           reinterpret_cast<void*>(std::uintptr_t{CTRL_C_EVENT}), 0, nullptr)
            : nullptr;
    if (thread == nullptr) {
        write_out("cannot deliver Ctrl-C: " + std::to_string(GetLastError()));
        std::exit(2);
    }
    CloseHandle(thread);
}

// A second event, or the end of main, comes once the first event's clean-up has started.
int interrupt(std::string_view how) {
    platform::on_interrupt(&clean_up_slowly);
    deliver_ctrl_c();
    while (!clean_up_started) {
        Sleep(1);
    }
    if (how == "return") {
        return 0;
    }
    if (how == "twice") {
        deliver_ctrl_c();
    }
    Sleep(INFINITE);
    return 2;
}

int usage() {
    write_all(standard(STD_ERROR_HANDLE), "usage: platform_test_child MODE [ARGS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The arguments as the platform layer reads them, which the argument tests check too.
    const std::vector<std::string> args = platform::utf8_arguments(argc, argv);
    if (args.size() < 2) {
        return usage();
    }
    const std::string_view mode = args[1];
    if (mode == "args") {
        for (std::size_t i = 2; i < args.size(); ++i) {
            write_out(args[i]);
            write_out(std::string_view("\0", 1));
        }
        return 0;
    }
    if (mode == "echo") {
        read_input([](std::string_view bytes) { write_out(bytes); });
        return 0;
    }
    if (mode == "stdio-echo") {
        platform::use_binary_standard_streams();
        std::cout << std::cin.rdbuf() << std::flush;
        return 0;
    }
    if (mode == "env" && args.size() == 3) {
        static wchar_t value[32768];
        SetLastError(ERROR_SUCCESS);
        const DWORD length =
            GetEnvironmentVariableW(platform::to_wide(args[2]).c_str(), value, 32768);
        if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            write_out("<unset>");
        } else {
            write_out(platform::to_utf8(std::wstring_view(value, length)));
        }
        return 0;
    }
    if (mode == "exit" && args.size() == 3) {
        ExitProcess(static_cast<UINT>(std::stoul(args[2])));
    }
    if (mode == "print" && args.size() == 3) {
        write_out(args[2]);
        return 0;
    }
    if (mode == "sleep") {
        for (;;) {
            Sleep(INFINITE);
        }
    }
    if (mode == "flood" && args.size() == 4) {
        const std::size_t count = std::stoull(args[2]);
        flood(standard(STD_OUTPUT_HANDLE), count, 'o');
        flood(standard(STD_ERROR_HANDLE), count, 'e');
        const std::size_t read = read_input([](std::string_view) {});
        return read == std::stoull(args[3]) ? 0 : 1;
    }
    if (mode == "terminal" && args.size() == 3) {
        write_out(terminal_behind_pipe(platform::to_wide(args[2])) ? "yes" : "no");
        return 0;
    }
    if (mode == "tree" && args.size() == 3) {
        return tree(args[2]);
    }
    if (mode == "hold") {
        Sleep(20'000);
        return 0;
    }
    if (mode == "interrupt" && args.size() == 3) {
        return interrupt(args[2]);
    }
    return usage();
}
