// Inside the platform layer, Linux: what code that runs in the child of a fork of a threaded
// process may call. Such a child has one thread, and a lock that another thread held at the fork
// stays held in it for good, so it makes system calls and nothing else. A sanitizer's runtime
// takes locks of its own and keeps the state of the parent's other threads, and it intercepts the
// C library's system call wrappers: so these are system calls made directly, and every function
// that runs in such a child is marked PLATFORM_AFTER_FORK, which leaves it uninstrumented. (A
// function it calls must be marked too: the compiler does not inline an instrumented function into
// one that is not, and calls the instrumented copy instead.)
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#define PLATFORM_AFTER_FORK __attribute__((no_sanitize("thread")))

namespace platform::after_fork {

PLATFORM_AFTER_FORK inline int dup3(int from, int to, int flags) {
    return static_cast<int>(::syscall(SYS_dup3, long{from}, long{to}, long{flags}));
}

// As dup2: `to` left as it is when it is `from` already, which dup3 refuses.
PLATFORM_AFTER_FORK inline int dup2(int from, int to) {
    if (from == to) {
        return ::syscall(SYS_fcntl, long{from}, long{F_GETFD}) < 0 ? -1 : to;
    }
    return dup3(from, to, 0);
}

// A copy of `fd` at the lowest free descriptor from `lowest` on, closed on exec.
PLATFORM_AFTER_FORK inline int duplicate_above(int fd, int lowest) {
    return static_cast<int>(::syscall(SYS_fcntl, long{fd}, long{F_DUPFD_CLOEXEC}, long{lowest}));
}

PLATFORM_AFTER_FORK inline int close(int fd) {
    return static_cast<int>(::syscall(SYS_close, long{fd}));
}

// Closes, or with CLOSE_RANGE_CLOEXEC marks, the descriptors from `first` to `last`.
PLATFORM_AFTER_FORK inline int close_range(unsigned first, unsigned last, unsigned flags) {
    return static_cast<int>(::syscall(SYS_close_range, first, last, flags));
}

PLATFORM_AFTER_FORK inline int open(const char* path, int flags) {
    return static_cast<int>(::syscall(SYS_openat, long{AT_FDCWD}, path, long{flags}, 0L));
}

PLATFORM_AFTER_FORK inline int socket(int domain, int type, int protocol) {
    return static_cast<int>(::syscall(SYS_socket, long{domain}, long{type}, long{protocol}));
}

PLATFORM_AFTER_FORK inline int ioctl(int fd, unsigned long request, void* argument) {
    return static_cast<int>(::syscall(SYS_ioctl, long{fd}, request, argument));
}

PLATFORM_AFTER_FORK inline int pipe2(int (&ends)[2], int flags) {
    return static_cast<int>(::syscall(SYS_pipe2, ends, long{flags}));
}

PLATFORM_AFTER_FORK inline ssize_t read(int fd, void* data, std::size_t size) {
    return ::syscall(SYS_read, long{fd}, data, size);
}

PLATFORM_AFTER_FORK inline ssize_t write(int fd, const void* data, std::size_t size) {
    return ::syscall(SYS_write, long{fd}, data, size);
}

PLATFORM_AFTER_FORK inline ssize_t send(int fd, const void* data, std::size_t size, int flags) {
    return ::syscall(SYS_sendto, long{fd}, data, size, long{flags}, nullptr, 0L);
}

PLATFORM_AFTER_FORK inline ssize_t recvmsg(int fd, msghdr* message, int flags) {
    return ::syscall(SYS_recvmsg, long{fd}, message, long{flags});
}

// Waits without a time limit.
PLATFORM_AFTER_FORK inline int poll(pollfd* watched, nfds_t count) {
    return static_cast<int>(::syscall(SYS_ppoll, watched, count, nullptr, nullptr, 0L));
}

PLATFORM_AFTER_FORK inline pid_t waitpid(pid_t pid, int* status, int options) {
    return static_cast<pid_t>(::syscall(SYS_wait4, long{pid}, status, long{options}, nullptr));
}

PLATFORM_AFTER_FORK inline int kill(pid_t pid, int signal) {
    return static_cast<int>(::syscall(SYS_kill, long{pid}, long{signal}));
}

PLATFORM_AFTER_FORK inline pid_t getppid() {
    return static_cast<pid_t>(::syscall(SYS_getppid));
}

PLATFORM_AFTER_FORK inline int unshare(int flags) {
    return static_cast<int>(::syscall(SYS_unshare, long{flags}));
}

PLATFORM_AFTER_FORK inline int mount(const char* source, const char* target, const char* type,
                                     unsigned long flags, const void* data) {
    return static_cast<int>(::syscall(SYS_mount, source, target, type, flags, data));
}

PLATFORM_AFTER_FORK inline void* mmap(std::size_t length, int protection, int flags) {
    const long address =
        ::syscall(SYS_mmap, nullptr, length, long{protection}, long{flags}, -1L, 0L);
    return address == -1 ? reinterpret_cast<void*>(-1) : reinterpret_cast<void*>(address);
}

PLATFORM_AFTER_FORK inline int munmap(void* address, std::size_t length) {
    return static_cast<int>(::syscall(SYS_munmap, address, length));
}

PLATFORM_AFTER_FORK inline int setpgid(pid_t pid, pid_t group) {
    return static_cast<int>(::syscall(SYS_setpgid, long{pid}, long{group}));
}

PLATFORM_AFTER_FORK inline int execve(const char* path, char* const* argv, char* const* envp) {
    return static_cast<int>(::syscall(SYS_execve, path, argv, envp));
}

PLATFORM_AFTER_FORK inline int prctl(int option, unsigned long argument) {
    return static_cast<int>(::syscall(SYS_prctl, long{option}, argument, 0L, 0L, 0L));
}

// As the C library's wrapper, which returns what the kernel answers for the read options.
PLATFORM_AFTER_FORK inline int prctl(int option, unsigned long first, unsigned long second) {
    return static_cast<int>(::syscall(SYS_prctl, long{option}, first, second, 0L, 0L));
}

// Ends the process at once, without the exit handlers of the C library or of a sanitizer.
[[noreturn]] PLATFORM_AFTER_FORK inline void exit(int status) {
    for (;;) {
        ::syscall(SYS_exit_group, long{status});
    }
}

// Signals 1 to 64 as the kernel takes them, bit `signal - 1` for each.
using SignalSet = std::uint64_t;
constexpr int k_signal_count = 64;

PLATFORM_AFTER_FORK constexpr SignalSet signal_bit(int signal) {
    return SignalSet{1} << static_cast<unsigned>(signal - 1);
}

// The kernel's form of a signal action, which the C library's wrapper translates from and to.
struct SignalAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    SignalSet mask;
};

// Unlike the C library's wrapper, this also reaches the signals the C library keeps for itself.
PLATFORM_AFTER_FORK inline int sigaction(int signal, const SignalAction* action,
                                         SignalAction* previous) {
    return static_cast<int>(
        ::syscall(SYS_rt_sigaction, long{signal}, action, previous, sizeof(SignalSet)));
}

PLATFORM_AFTER_FORK inline int set_signal_mask(SignalSet mask) {
    return static_cast<int>(
        ::syscall(SYS_rt_sigprocmask, long{SIG_SETMASK}, &mask, nullptr, sizeof(SignalSet)));
}

PLATFORM_AFTER_FORK inline int block_signals(SignalSet mask) {
    return static_cast<int>(
        ::syscall(SYS_rt_sigprocmask, long{SIG_BLOCK}, &mask, nullptr, sizeof(SignalSet)));
}

// A new signalfd for the signals of `mask`.
PLATFORM_AFTER_FORK inline int signalfd(SignalSet mask, int flags) {
    return static_cast<int>(::syscall(SYS_signalfd4, -1L, &mask, sizeof(SignalSet), long{flags}));
}

// The first `byte` from `text` on, or the string's terminating NUL.
PLATFORM_AFTER_FORK inline const char* find_in_string(const char* text, char byte) {
    while (*text != byte && *text != '\0') {
        ++text;
    }
    return text;
}

PLATFORM_AFTER_FORK inline std::size_t string_length(const char* text) {
    return static_cast<std::size_t>(find_in_string(text, '\0') - text);
}

// The first `byte` in [begin, end), or `end`.
PLATFORM_AFTER_FORK inline char* find_byte(char* begin, char* end, char byte) {
    while (begin != end && *begin != byte) {
        ++begin;
    }
    return begin;
}

// Writing through volatile keeps the compiler from turning the loop into a call of memcpy.
PLATFORM_AFTER_FORK inline void copy_bytes(void* to, const void* from, std::size_t size) {
    volatile char* out = static_cast<volatile char*>(to);
    const char* in = static_cast<const char*>(from);
    for (std::size_t at = 0; at < size; ++at) {
        out[at] = in[at];
    }
}

// The control message after `item`, or null: CMSG_NXTHDR's walk, which the C library makes a
// function of its own.
PLATFORM_AFTER_FORK inline cmsghdr* next_control_message(const msghdr& message, cmsghdr* item) {
    if (item->cmsg_len < sizeof(cmsghdr)) {
        return nullptr;
    }
    unsigned char* const end =
        static_cast<unsigned char*>(message.msg_control) + message.msg_controllen;
    unsigned char* const next = reinterpret_cast<unsigned char*>(item) + CMSG_ALIGN(item->cmsg_len);
    if (next + sizeof(cmsghdr) > end ||
        next + CMSG_ALIGN(reinterpret_cast<cmsghdr*>(next)->cmsg_len) > end) {
        return nullptr;
    }
    return reinterpret_cast<cmsghdr*>(next);
}

}  // namespace platform::after_fork
