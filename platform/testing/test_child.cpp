// POSIX: a small child program whose behaviour the process tests choose by its arguments.
//   echo                    copy stdin to stdout
//   env NAME                print the variable's value, or "<unset>"
//   exit N                  exit with code N at once, reading nothing
//   print TEXT              write TEXT to stdout and exit 0, reading nothing
//   sleep                   never end on its own
//   hush                    close stdout and stderr, then never end on its own
//   flood N M               write N bytes to stdout and N to stderr, then read stdin to its end;
//                           exit 0 when it read exactly M bytes, else 1
//   fds                     print the open file descriptors, space-separated
//   signal N                print "default" or "ignored": signal N's disposition, followed by
//                           " blocked" when it is blocked
//   killself                end by SIGKILL
//   crash                   end by SIGSEGV, leaving no core dump
//   stop N                  stop itself by signal N, then exit 0 once continued
//   stop-below N            ignore signal N where it can be ignored, start a child in its
//                           group that stops itself by signal N, and wait for that child's end
//   pid                     print its own process id and exit 0
//   file create|truncate|remove|read PATH
//                           do that to the file and print "ok" or the system's reason
//   tree stay|exit|leave    start a grandchild that holds stdout and stderr open for 20 s and
//                           print its id and its own; `leave`: the grandchild leaves the group
//                           first; then `stay` never ends on its own, the others exit 0
//   typein                  push "echo typed\n" into the terminal on stdin (TIOCSTI); print "ok"
//                           or the system's reason
//   kill PID N              send signal N to PID (-1: to every process it may); print "ok" or
//                           the system's reason; first make sure that signals are scoped to its
//                           sandbox, and otherwise send nothing and print why not
//   trace PID               attach to PID as a debugger, and detach; print "ok" or the system's
//                           reason
//   catch N                 take signal N, print "ready PID\n", then print "caught" once it
//                           comes or "missed" once stdin ends (or after 5 s)
//   connect NAME            connect to the abstract unix socket NAME; print "ok" or the system's
//                           reason
//   interrupt once|twice|return
//                           take interrupts with a clean-up that prints "clean-up started\n",
//                           waits 500 ms and prints "clean-up done\n"; raise SIGINT, then
//                           once the clean-up has started wait, raise it again and wait, or
//                           return 0
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "platform/interrupts.h"
#include "platform/testing/signal_scope_posix.h"

namespace {

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            std::perror("write");
            std::exit(2);
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

// Calls `sink` for every chunk of stdin; returns the number of bytes read.
template <typename Sink>
std::size_t read_input(Sink sink) {
    char buffer[65536];
    std::size_t total = 0;
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0) {
            std::perror("read");
            std::exit(2);
        }
        if (count == 0) {
            return total;
        }
        total += static_cast<std::size_t>(count);
        sink(std::string_view(buffer, static_cast<std::size_t>(count)));
    }
}

void flood(int fd, std::size_t count, char fill) {
    const std::string chunk(65536, fill);
    while (count > 0) {
        const std::size_t part = std::min(count, chunk.size());
        write_all(fd, std::string_view(chunk).substr(0, part));
        count -= part;
    }
}

// The grandchild of `tree`: it tells its parent when it is settled, then lives for 20 s.
[[noreturn]] void hold_streams(bool leave_group, int settled) {
    if (leave_group && ::setsid() < 0) {
        std::perror("setsid");
        std::_Exit(2);
    }
    write_all(settled, "x");
    ::close(settled);
    ::alarm(20);
    for (;;) {
        ::pause();
    }
}

int tree(std::string_view how) {
    int settled[2];
    if (::pipe(settled) != 0) {
        std::perror("pipe");
        return 2;
    }
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
        std::perror("fork");
        return 2;
    }
    if (grandchild == 0) {
        ::close(settled[0]);
        hold_streams(how == "leave", settled[1]);
    }
    ::close(settled[1]);
    char byte = 0;
    if (::read(settled[0], &byte, 1) != 1) {
        std::perror("read");
        return 2;
    }
    write_all(STDOUT_FILENO, std::to_string(grandchild) + " " + std::to_string(::getpid()) + "\n");
    if (how == "stay") {
        for (;;) {
            ::pause();
        }
    }
    return 0;
}

std::atomic<bool> clean_up_started{false};

void clean_up_slowly(std::string_view request) {
    write_all(STDOUT_FILENO, "clean-up started by " + std::string(request) + "\n");
    clean_up_started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    write_all(STDOUT_FILENO, "clean-up done\n");
}

// A second signal, or the end of main, comes once the first signal's clean-up has started.
int interrupt(std::string_view how) {
    platform::on_interrupt(&clean_up_slowly);
    ::kill(::getpid(), SIGINT);
    while (!clean_up_started) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (how == "return") {
        return 0;
    }
    if (how == "twice") {
        ::kill(::getpid(), SIGINT);
    }
    for (;;) {
        ::pause();
    }
}

std::string result_of(int result) {
    return result < 0 ? std::strerror(errno) : "ok";
}

std::string type_into_terminal() {
    for (const char* letter = "echo typed\n"; *letter != '\0'; ++letter) {
        if (::ioctl(STDIN_FILENO, TIOCSTI, letter) != 0) {
            return result_of(-1);
        }
    }
    return "ok";
}

volatile sig_atomic_t caught = 0;

void note_signal(int) {
    caught = 1;
}

std::string catch_signal(int signal) {
    struct sigaction action {};
    action.sa_handler = note_signal;
    if (::sigaction(signal, &action, nullptr) != 0) {
        return result_of(-1);
    }
    write_all(STDOUT_FILENO, "ready " + std::to_string(::getpid()) + "\n");
    pollfd input{STDIN_FILENO, POLLIN, 0};
    for (int waited = 0; waited < 500 && caught == 0; ++waited) {
        if (::poll(&input, 1, 10) > 0) {
            break;
        }
    }
    return caught != 0 ? "caught" : "missed";
}

std::string trace(pid_t pid) {
    if (::ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) != 0) {
        return result_of(-1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return result_of(static_cast<int>(::ptrace(PTRACE_DETACH, pid, nullptr, nullptr)));
}

std::string connect_abstract(std::string_view name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return result_of(fd);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t size = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), size);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
    const std::string result =
        result_of(::connect(fd, reinterpret_cast<const sockaddr*>(&address), length));
    ::close(fd);
    return result;
}

int usage() {
    write_all(STDERR_FILENO, "usage: platform_test_child MODE [ARGS]\n");
    return 2;
}

// One file operation as a tool would do it; "ok" or the system's reason.
std::string file_operation(std::string_view operation, const char* path) {
    int result = -1;
    if (operation == "remove") {
        result = ::unlink(path);
    } else {
        const int flags = operation == "create"     ? O_WRONLY | O_CREAT | O_EXCL
                          : operation == "truncate" ? O_WRONLY | O_TRUNC
                                                    : O_RDONLY;
        result = ::open(path, flags | O_CLOEXEC, 0600);
        if (result >= 0) {
            ::close(result);
        }
    }
    return result < 0 ? std::strerror(errno) : "ok";
}

// A wrapper such as `timeout`, which ignores the terminal's stop signals, over a child that the
// terminal stops.
int stop_below(int signal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // SIGSTOP cannot be ignored (EINVAL): the wrapper then only waits.
    if (::sigaction(signal, &ignore, nullptr) != 0 && errno != EINVAL) {
        std::perror("sigaction");
        return 2;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        ::signal(signal, SIG_DFL);
        ::_exit(::raise(signal) == 0 ? 0 : 2);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("waitpid");
            return 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string_view mode = argv[1];
    if (mode == "echo") {
        read_input([](std::string_view bytes) { write_all(STDOUT_FILENO, bytes); });
        return 0;
    }
    if (mode == "env" && argc == 3) {
        const char* value = std::getenv(argv[2]);
        write_all(STDOUT_FILENO, value != nullptr ? value : "<unset>");
        return 0;
    }
    if (mode == "exit" && argc == 3) {
        return std::atoi(argv[2]);
    }
    if (mode == "print" && argc == 3) {
        write_all(STDOUT_FILENO, argv[2]);
        return 0;
    }
    if (mode == "sleep") {
        for (;;) {
            ::pause();
        }
    }
    if (mode == "hush") {
        if (::close(STDOUT_FILENO) != 0 || ::close(STDERR_FILENO) != 0) {
            return 2;
        }
        for (;;) {
            ::pause();
        }
    }
    if (mode == "flood" && argc == 4) {
        const std::size_t count = std::strtoull(argv[2], nullptr, 10);
        flood(STDOUT_FILENO, count, 'o');
        flood(STDERR_FILENO, count, 'e');
        const std::size_t read = read_input([](std::string_view) {});
        return read == std::strtoull(argv[3], nullptr, 10) ? 0 : 1;
    }
    if (mode == "fds") {
        // fcntl instead of listing /proc/self/fd, which would itself open one more descriptor.
        std::string listing;
        for (int fd = 0; fd < 1024; ++fd) {
            if (::fcntl(fd, F_GETFD) != -1) {
                listing += (listing.empty() ? "" : " ") + std::to_string(fd);
            }
        }
        write_all(STDOUT_FILENO, listing);
        return 0;
    }
    if (mode == "signal" && argc == 3) {
        const int signal = std::atoi(argv[2]);
        struct sigaction action;
        sigset_t blocked;
        if (::sigaction(signal, nullptr, &action) != 0 ||
            ::sigprocmask(SIG_BLOCK, nullptr, &blocked) != 0) {
            std::perror("signal");
            return 2;
        }
        write_all(STDOUT_FILENO, action.sa_handler == SIG_IGN ? "ignored" : "default");
        write_all(STDOUT_FILENO, ::sigismember(&blocked, signal) == 1 ? " blocked" : "");
        return 0;
    }
    if (mode == "pid") {
        write_all(STDOUT_FILENO, std::to_string(::getpid()));
        return 0;
    }
    if (mode == "tree" && argc == 3) {
        return tree(argv[2]);
    }
    if (mode == "file" && argc == 4) {
        write_all(STDOUT_FILENO, file_operation(argv[2], argv[3]));
        return 0;
    }
    if (mode == "typein") {
        write_all(STDOUT_FILENO, type_into_terminal());
        return 0;
    }
    if (mode == "kill" && argc == 4) {
        if (const auto unscoped = platform::testing::signals_unscoped_reason()) {
            write_all(STDOUT_FILENO, "will not signal: " + *unscoped);
            return 0;
        }
        write_all(STDOUT_FILENO, result_of(::kill(std::atoi(argv[2]), std::atoi(argv[3]))));
        return 0;
    }
    if (mode == "trace" && argc == 3) {
        write_all(STDOUT_FILENO, trace(std::atoi(argv[2])));
        return 0;
    }
    if (mode == "catch" && argc == 3) {
        write_all(STDOUT_FILENO, catch_signal(std::atoi(argv[2])));
        return 0;
    }
    if (mode == "connect" && argc == 3) {
        write_all(STDOUT_FILENO, connect_abstract(argv[2]));
        return 0;
    }
    if (mode == "interrupt" && argc == 3) {
        return interrupt(argv[2]);
    }
    if (mode == "killself") {
        ::raise(SIGKILL);
    }
    if (mode == "crash") {
        const rlimit no_core{0, 0};
        // A sanitizer's own handler would report the crash and exit instead.
        if (::setrlimit(RLIMIT_CORE, &no_core) != 0 || ::signal(SIGSEGV, SIG_DFL) == SIG_ERR) {
            std::perror("crash");
            return 2;
        }
        ::raise(SIGSEGV);
    }
    if (mode == "stop" && argc == 3) {
        return ::raise(std::atoi(argv[2])) == 0 ? 0 : 2;
    }
    if (mode == "stop-below" && argc == 3) {
        return stop_below(std::atoi(argv[2]));
    }
    return usage();
}
