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
//   sigpipe                 print "default" or "ignored": SIGPIPE's disposition
//   killself                end by SIGKILL
//   pid                     print its own process id and exit 0
//   tree stay|exit|leave    start a grandchild that holds stdout and stderr open for 20 s and
//                           print its id and its own; `leave`: the grandchild leaves the group
//                           first; then `stay` never ends on its own, the others exit 0
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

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

int usage() {
    write_all(STDERR_FILENO, "usage: platform_test_child MODE [ARGS]\n");
    return 2;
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
    if (mode == "sigpipe") {
        struct sigaction action;
        if (::sigaction(SIGPIPE, nullptr, &action) != 0) {
            std::perror("sigaction");
            return 2;
        }
        write_all(STDOUT_FILENO, action.sa_handler == SIG_IGN ? "ignored" : "default");
        return 0;
    }
    if (mode == "pid") {
        write_all(STDOUT_FILENO, std::to_string(::getpid()));
        return 0;
    }
    if (mode == "tree" && argc == 3) {
        return tree(argv[2]);
    }
    if (mode == "killself") {
        ::raise(SIGKILL);
    }
    return usage();
}
