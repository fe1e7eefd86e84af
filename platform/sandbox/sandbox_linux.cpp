// Linux: a sandbox is a keeper process, forked once and restricted once, that starts each child
// of the sandbox as a child of this process (clone with CLONE_PARENT). So all of them live in
// one Landlock domain, the keeper's, and where the kernel allows, in the keeper's namespaces,
// while this process waits for, times and ends them as any child of its own, and stays outside
// every domain itself.
//
// The keeper, in this order: makes its namespaces (user; mount, network and IPC; then the
// process namespace, whose init is the keeper's first child, a child of this process too, that
// only reaps and ends with this process or the sandbox), gives up its capabilities, sets no new
// privileges and takes the Landlock ruleset; each child it starts takes the seccomp filter.
// When this process ends the conversation, or dies, the keeper ends every process of its domain
// (kill(-1) reaches no other where signals are scoped), and the init's end ends every process of
// the namespace.
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/after_fork_linux.h"
#include "platform/confinement.h"
#include "platform/filesystem.h"
#include "platform/os_error.h"
#include "platform/sandbox/child_claims_linux.h"
#include "platform/sandbox/init_reaper_linux.h"
#include "platform/sandbox/namespaces_linux.h"
#include "platform/sandbox/restriction_linux.h"
#include "platform/sandbox/sandbox_linux.h"
#include "platform/terminal_modes.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long the keeper may take to answer: to start, or to report a child that executed or
// failed to. It only makes system calls; a keeper that takes longer has been stopped or worse.
constexpr std::chrono::seconds k_answer_limit{10};

// A request larger than this is no request of this process's.
constexpr std::uint32_t k_request_limit = 64U << 20U;

// A request: this header, with the child's three standard streams and its gate attached, then
// `size` bytes of NUL-terminated strings: the program, the search path, `argc` arguments, `envc`
// entries.
struct RequestHeader {
    std::uint32_t size;
    std::uint32_t argc;
    std::uint32_t envc;
};

// The descriptors a request carries: the child's standard input, output and error, then its
// gate, the read end of a pipe on which this process writes one byte once it has claimed the
// child, and which it closes without one when it cannot: the child runs nothing before that.
constexpr int k_gate = 3;
constexpr int k_descriptor_count = 4;

// An answer: the child's id, or 0 when none was made; the errno of its exec or of making it. A
// request gets one as soon as the child is made (or could not be), and once the child was made, a
// second one once it has executed the program or failed to.
struct Reply {
    std::int32_t pid;
    std::int32_t error;
};

// The keeper's first word: 0 or the errno of the step that failed, and what its namespaces gave.
struct Ready {
    std::int32_t error;
    NamespaceOutcome namespaces;
};

// The descriptors the keeper keeps: its socket, and the read end of this process's lifeline,
// which the process namespace's init watches.
constexpr int k_keeper_socket = 3;
constexpr int k_keeper_lifeline = 4;
// Until the keeper has restricted itself: the Landlock ruleset.
constexpr int k_keeper_ruleset = 5;

// What the keeper takes of the Restriction: plain values, which it reads without a call.
struct KeeperRestriction {
    int ruleset;
    std::uint64_t handled;
    const sock_fprog* filter;
};

// ---- The keeper: after the fork, system calls only; no allocation, no lock, no exit handler,
// nothing instrumented (platform/after_fork_linux.h).

namespace sys = after_fork;

// The keeper's signal dispositions: nothing of this process's handlers, and no signal from a
// child of the sandbox (kill(-1) reaches the keeper too) ends it. `inherited_ignored` gets the
// signals this process ignored, which stay ignored for the children.
PLATFORM_AFTER_FORK void settle_keeper_signals(sys::SignalSet& inherited_ignored) {
    inherited_ignored = 0;
    for (int signal = 1; signal <= sys::k_signal_count; ++signal) {
        sys::SignalAction current{};
        if (signal == SIGKILL || signal == SIGSTOP ||
            sys::sigaction(signal, nullptr, &current) != 0) {
            continue;
        }
        if (current.handler == SIG_IGN) {
            inherited_ignored |= sys::signal_bit(signal);
        }
        // An ignored SIGCHLD would change how children are reaped; the keeper gets none anyway.
        sys::SignalAction settled{};
        settled.handler = signal == SIGCHLD ? SIG_DFL : SIG_IGN;
        sys::sigaction(signal, &settled, nullptr);
    }
    sys::set_signal_mask(0);
}

// The keeper holds its socket as descriptor 3, the lifeline as 4, the ruleset as 5 and /dev/null
// as 0, 1 and 2, nothing else, so that the descriptors it receives are above. Returns 0 or the
// errno of the step that failed; `socket` is the socket's descriptor at every step, so that the
// error reaches this process.
PLATFORM_AFTER_FORK int settle_keeper_descriptors(int& socket, int lifeline, int ruleset) {
    // Out of the way first, should one sit where another goes.
    constexpr int k_kept = 3;
    const int kept[k_kept] = {socket, lifeline, ruleset};
    int moved[k_kept];
    for (int index = 0; index < k_kept; ++index) {
        moved[index] = sys::duplicate_above(kept[index], k_keeper_ruleset + 1);
        if (moved[index] < 0) {
            return errno;
        }
    }
    // The socket's own number may go to another of the three; its copy stays open until the
    // close below, by which time the socket is descriptor 3.
    socket = moved[0];
    for (int index = 0; index < k_kept; ++index) {
        if (sys::dup3(moved[index], k_keeper_socket + index, O_CLOEXEC) < 0) {
            return errno;
        }
        if (index == 0) {
            socket = k_keeper_socket;
        }
    }
    if (sys::close_range(k_keeper_ruleset + 1, ~0U, 0) != 0) {
        return errno;
    }
    const int null = sys::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) {
        return errno;
    }
    for (int stream = 0; stream <= 2; ++stream) {
        if (sys::dup2(null, stream) < 0) {
            return errno;
        }
    }
    if (null > 2) {
        sys::close(null);
    }
    return 0;
}

PLATFORM_AFTER_FORK bool write_all(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = sys::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

PLATFORM_AFTER_FORK bool read_all(int fd, void* data, std::size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t count = sys::read(fd, bytes, size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

// Reads a request's header and its descriptors; false at the end of the conversation.
PLATFORM_AFTER_FORK bool receive_header(int socket, RequestHeader& header,
                                        int (&descriptors)[k_descriptor_count]) {
    iovec part{&header, sizeof header};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof descriptors)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t count;
    do {
        count = sys::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
        return false;
    }
    int received = 0;
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr;
         item = sys::next_control_message(message, item)) {
        if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_RIGHTS) {
            received = static_cast<int>((item->cmsg_len - CMSG_LEN(0)) / sizeof(int));
            sys::copy_bytes(descriptors, CMSG_DATA(item),
                            sizeof(int) * static_cast<unsigned>(received));
        }
    }
    const std::size_t rest = sizeof header - static_cast<std::size_t>(count);
    return received == k_descriptor_count &&
           read_all(socket, reinterpret_cast<char*>(&header) + count, rest);
}

// execvp's search: the program as given when it holds a slash, else each directory of
// `search_path` in turn (an empty one being the working directory). Returns with errno set.
PLATFORM_AFTER_FORK void execute_searching(const char* program, const char* search_path,
                                           char* const* argv, char* const* envp) {
    if (*sys::find_in_string(program, '/') != '\0') {
        sys::execve(program, argv, envp);
        return;
    }
    bool denied = false;
    char candidate[PATH_MAX];
    const std::size_t program_size = sys::string_length(program) + 1;
    for (const char* directory = search_path;;) {
        const char* end = sys::find_in_string(directory, ':');
        const auto directory_size = static_cast<std::size_t>(end - directory);
        if (directory_size + 1 + program_size <= sizeof candidate) {
            sys::copy_bytes(candidate, directory, directory_size);
            std::size_t at = directory_size;
            if (directory_size > 0) {
                candidate[at++] = '/';
            }
            sys::copy_bytes(candidate + at, program, program_size);
            sys::execve(candidate, argv, envp);
            if (errno == EACCES) {
                denied = true;
            } else if (errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG) {
                return;
            }
        }
        if (*end == '\0') {
            break;
        }
        directory = end + 1;
    }
    errno = denied ? EACCES : ENOENT;
}

struct Request {
    const char* program;
    const char* search_path;
    char** argv;
    char** envp;
    int descriptors[k_descriptor_count];
};

// Waits at the gate; true once this process has let the child through.
PLATFORM_AFTER_FORK bool passed_gate(int gate) {
    char go = 0;
    ssize_t count;
    do {
        count = sys::read(gate, &go, 1);
    } while (count < 0 && errno == EINTR);
    return count == 1;
}

// The child, cloned from the keeper: it leads a process group of its own, gets the signal
// dispositions this process's children get, its three streams and nothing else, waits at its
// gate, takes the seccomp filter and executes the program. On failure it reports the errno
// through `error_pipe` and exits; a child that this process did not let through has run nothing.
[[noreturn]] PLATFORM_AFTER_FORK void become_child(const Request& request,
                                                   const KeeperRestriction& restriction,
                                                   sys::SignalSet inherited_ignored,
                                                   int error_pipe) {
    int error = 0;
    if (sys::setpgid(0, 0) != 0) {
        error = errno;
    }
    for (int signal = 1; error == 0 && signal <= sys::k_signal_count; ++signal) {
        // An ignored signal stays ignored across exec, except SIGPIPE, which this process
        // ignores for itself alone.
        if (signal != SIGPIPE && (inherited_ignored & sys::signal_bit(signal)) != 0) {
            continue;
        }
        sys::SignalAction initial{};
        initial.handler = SIG_DFL;
        sys::sigaction(signal, &initial, nullptr);  // refused for SIGKILL and SIGSTOP
    }
    for (int stream = 0; error == 0 && stream <= 2; ++stream) {
        if (sys::dup2(request.descriptors[stream], stream) < 0) {
            error = errno;
        }
    }
    if (error == 0 && sys::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        error = errno;
    }
    if (error == 0 && !passed_gate(request.descriptors[k_gate])) {
        error = ECANCELED;
    }
    if (error == 0) {
        error = take_child_filter(*restriction.filter);
    }
    if (error == 0) {
        execute_searching(request.program, request.search_path, request.argv, request.envp);
        error = errno;
    }
    sys::write(error_pipe, &error, sizeof error);
    sys::exit(127);
}

PLATFORM_AFTER_FORK bool answer(int socket, pid_t pid, int error) {
    const Reply reply{static_cast<std::int32_t>(pid), error};
    return write_all(socket, &reply, sizeof reply);
}

// Makes the request's child and answers: its id as soon as it is made, so that this process
// knows it before it runs anything, then how its exec went. False when the conversation broke.
// The id is the one this process sees: the keeper stays in this process's pid namespace, only
// its children enter the sandbox's.
PLATFORM_AFTER_FORK bool start_child(int socket, const Request& request,
                                     const KeeperRestriction& restriction,
                                     sys::SignalSet inherited_ignored) {
    int error_pipe[2];
    if (sys::pipe2(error_pipe, O_CLOEXEC) != 0) {
        return answer(socket, 0, errno);
    }
    // The exit signal is the keeper's own, SIGCHLD, and goes to the keeper's parent.
    const long pid = ::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, 0, 0, 0, 0);
    if (pid == 0) {
        sys::close(error_pipe[0]);
        become_child(request, restriction, inherited_ignored, error_pipe[1]);
    }
    const int clone_error = errno;
    sys::close(error_pipe[1]);
    if (pid < 0) {
        sys::close(error_pipe[0]);
        return answer(socket, 0, clone_error);
    }
    if (!answer(socket, static_cast<pid_t>(pid), 0)) {
        sys::close(error_pipe[0]);
        return false;
    }
    // End of file: the exec succeeded and closed the pipe.
    int exec_error = 0;
    ssize_t count;
    do {
        count = sys::read(error_pipe[0], &exec_error, sizeof exec_error);
    } while (count < 0 && errno == EINTR);
    sys::close(error_pipe[0]);
    return answer(socket, static_cast<pid_t>(pid), count == sizeof exec_error ? exec_error : 0);
}

// Lays the request's strings out as the exec wants them, in `block`: the argument and
// environment pointer arrays first, then `text`. False when the strings are not what the
// header says.
PLATFORM_AFTER_FORK bool parse_request(const RequestHeader& header, char* block, Request& request) {
    request.argv = reinterpret_cast<char**>(block);
    request.envp = request.argv + header.argc + 1;
    char* text = reinterpret_cast<char*>(request.envp + header.envc + 1);
    char* const end = text + header.size;
    const std::uint64_t strings = 2ULL + header.argc + header.envc;
    for (std::uint64_t index = 0; index < strings; ++index) {
        char* const nul = sys::find_byte(text, end, '\0');
        if (nul == end) {
            return false;
        }
        if (index == 0) {
            request.program = text;
        } else if (index == 1) {
            request.search_path = text;
        } else if (index < 2 + header.argc) {
            request.argv[index - 2] = text;
        } else {
            request.envp[index - 2 - header.argc] = text;
        }
        text = nul + 1;
    }
    request.argv[header.argc] = nullptr;
    request.envp[header.envc] = nullptr;
    return text == end;
}

// One request, read whole into memory of its own and answered. False when the conversation
// ended or broke.
PLATFORM_AFTER_FORK bool serve(int socket, const KeeperRestriction& restriction,
                               sys::SignalSet inherited_ignored) {
    RequestHeader header{};
    Request request{};
    if (!receive_header(socket, header, request.descriptors)) {
        return false;
    }
    const std::uint64_t pointers = (std::uint64_t{header.argc} + header.envc + 2) * sizeof(char*);
    const bool sane = header.size <= k_request_limit && header.argc >= 1 &&
                      header.argc <= header.size && header.envc <= header.size;
    const std::size_t length = sane ? static_cast<std::size_t>(pointers + header.size) : 0;
    void* const block =
        sane ? sys::mmap(length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS) : MAP_FAILED;
    bool kept = block != MAP_FAILED;
    if (kept) {
        char* const text = static_cast<char*>(block) + pointers;
        kept = read_all(socket, text, header.size) &&
               parse_request(header, static_cast<char*>(block), request);
    }
    if (kept) {
        kept = start_child(socket, request, restriction, inherited_ignored);
    }
    if (block != MAP_FAILED) {
        sys::munmap(block, length);
    }
    for (const int descriptor : request.descriptors) {
        sys::close(descriptor);
    }
    return kept;
}

// Whether the keeper may signal neither its parent nor pid 1, which is what makes kill(-1)
// reach its own domain alone.
PLATFORM_AFTER_FORK bool signals_scoped() {
    const pid_t outsiders[] = {sys::getppid(), 1};
    for (const pid_t outsider : outsiders) {
        if (sys::kill(outsider, 0) == 0 || errno != EPERM) {
            return false;
        }
    }
    return true;
}

// The namespaces where `plan` asks for them, then the restriction. Returns 0 or the errno of
// the step that failed.
PLATFORM_AFTER_FORK int confine_keeper(const KeeperRestriction& restriction,
                                       const PlanInKeeper* plan, Ready& ready) {
    if (plan != nullptr) {
        if (const int error = enter_namespaces(*plan, k_keeper_lifeline, ready.namespaces);
            error != 0) {
            return error;
        }
        if (ready.namespaces.refused == 0) {
            ready.namespaces.failed = NamespaceStep::pseudo_terminals;
            if (const int error = allow_own_pseudo_terminals(k_keeper_ruleset, restriction.handled);
                error != 0) {
                return error;
            }
            ready.namespaces.failed = NamespaceStep::none;
        }
    }
    return take_restriction(k_keeper_ruleset);
}

[[noreturn]] PLATFORM_AFTER_FORK void run_keeper(int socket, int lifeline,
                                                 const KeeperRestriction& restriction,
                                                 const PlanInKeeper* plan) {
    sys::SignalSet inherited_ignored = 0;
    settle_keeper_signals(inherited_ignored);
    Ready ready{};
    ready.error = settle_keeper_descriptors(socket, lifeline, restriction.ruleset);
    if (ready.error == 0) {
        ready.error = confine_keeper(restriction, plan, ready);
        sys::close(k_keeper_lifeline);
        sys::close(k_keeper_ruleset);
    }
    if (!write_all(socket, &ready, sizeof ready) || ready.error != 0) {
        sys::exit(1);
    }
    while (serve(socket, restriction, inherited_ignored)) {
    }
    // The sandbox is over, or this process is gone: nothing of the sandbox stays behind.
    if (signals_scoped()) {
        sys::kill(-1, SIGKILL);
    }
    sys::exit(0);
}

// The fork of a process with threads: the keeper runs no fork handlers and makes system calls
// only, so no lock that another thread held can stop it. Returns the keeper's id, or -1 with
// errno.
PLATFORM_AFTER_FORK pid_t fork_keeper(int socket, int lifeline,
                                      const KeeperRestriction& restriction,
                                      const PlanInKeeper* plan) {
    const pid_t forked = ::_Fork();
    if (forked == 0) {
        run_keeper(socket, lifeline, restriction, plan);
    }
    return forked;
}

// ---- This process's side.

// Ends a child that this process claimed but that did not start as asked, with whatever it
// started in its group, and reaps it. The id is this process's unreaped child, so the group of
// that id can only be the child's own; before the child made it, that signal finds nobody.
void end_claimed(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    forget_child(pid);
}

std::system_error keeper_error(int code, const std::string& what) {
    return std::system_error(code, os_category(), "the sandbox's keeper process " + what);
}

// How long an ending keeper may take to end what its domain holds before it is killed.
constexpr std::chrono::seconds k_ending_limit{2};

// What the first keeper learnt of namespaces, for every later one: they are made alike for
// every sandbox of the process, or for none.
class NamespaceRecord {
  public:
    static NamespaceRecord& instance() {
        static NamespaceRecord* const record = new NamespaceRecord;
        return *record;
    }

    // Nothing yet, or nullopt when a keeper made them, else why none can be made.
    std::optional<std::optional<std::string>> known() {
        const std::lock_guard lock(mutex_);
        return known_;
    }

    bool worth_trying() {
        const std::lock_guard lock(mutex_);
        return !known_ || !*known_;
    }

    void record(std::optional<std::string> missing) {
        const std::lock_guard lock(mutex_);
        if (!known_ || missing) {
            known_ = std::move(missing);
        }
    }

  private:
    std::mutex mutex_;
    std::optional<std::optional<std::string>> known_;
};

}  // namespace

struct Sandbox::Keeper {
    explicit Keeper(std::vector<std::filesystem::path> paths) : writable(std::move(paths)) {}
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;
    ~Keeper() { end(); }

    // Ends the sandbox: the keeper, at the end of its conversation, ends every process of its
    // domain and itself; the init ends every process of its namespace. Both are this process's
    // children, not reaped, so their ids are their own.
    void end() {
        socket.reset();
        lifeline.reset();
        if (pid > 0) {
            reap_keeper();
            pid = -1;
        }
        if (init > 0) {
            ::kill(init, SIGKILL);
            InitReaper::instance().reap(init);
            init = -1;
        }
    }

    // Gives the keeper a moment to end on its own, then kills it (a child may have stopped it)
    // and reaps it.
    void reap_keeper() {
        const Clock::time_point deadline = Clock::now() + k_ending_limit;
        for (auto pause = std::chrono::microseconds(200); Clock::now() < deadline;
             pause = std::min(pause * 2, std::chrono::microseconds(50'000))) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 &&
                errno != EINTR) {
                break;
            }
            if (info.si_pid != 0) {
                break;
            }
            std::this_thread::sleep_for(pause);
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        forget_child(pid);
    }

    // Marks the keeper as gone for good and says why: a new one would be another sandbox, which
    // the children of this one could not reach.
    [[noreturn]] void fail(const std::system_error& error) {
        end();
        broken = error;
        throw error;
    }

    void wait_for(short events, Clock::time_point deadline) {
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd watched{socket.get(), events, 0};
            const int ready = left <= 0 ? 0 : ::poll(&watched, 1, static_cast<int>(left));
            if (ready > 0) {
                return;
            }
            if (ready == 0) {
                fail(keeper_error(ETIMEDOUT, "did not answer within " +
                                                 std::to_string(k_answer_limit.count()) + " s"));
            }
            if (errno != EINTR) {
                fail(keeper_error(errno, "could not be waited for"));
            }
        }
    }

    void receive(void* data, std::size_t size, Clock::time_point deadline) {
        char* bytes = static_cast<char*>(data);
        while (size > 0) {
            wait_for(POLLIN, deadline);
            const ssize_t count = ::recv(socket.get(), bytes, size, MSG_DONTWAIT);
            if (count == 0) {
                fail(keeper_error(EPIPE, "has ended"));
            }
            if (count < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                fail(keeper_error(errno, "could not be read from"));
            }
            bytes += count;
            size -= static_cast<std::size_t>(count);
        }
    }

    // Sends `message`'s bytes, its descriptors with the first of them.
    void send(msghdr& message, Clock::time_point deadline) {
        while (message.msg_iovlen > 0) {
            wait_for(POLLOUT, deadline);
            const ssize_t sent = ::sendmsg(socket.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                fail(keeper_error(errno, errno == EPIPE ? "has ended" : "could not be written to"));
            }
            message.msg_control = nullptr;
            message.msg_controllen = 0;
            auto left = static_cast<std::size_t>(sent);
            while (message.msg_iovlen > 0 && left >= message.msg_iov->iov_len) {
                left -= message.msg_iov->iov_len;
                ++message.msg_iov;
                --message.msg_iovlen;
            }
            if (message.msg_iovlen > 0) {
                message.msg_iov->iov_base = static_cast<char*>(message.msg_iov->iov_base) + left;
                message.msg_iov->iov_len -= left;
            }
        }
    }

    // Forks the keeper, which restricts itself and says whether that worked: in namespaces of
    // its own where they can be had, else with the other layers alone.
    void start() {
        const Restriction restriction = prepare_restriction(writable);
        if (const std::optional<NamespacePlan> plan = plan_if_worth_trying()) {
            InitReaper::instance().ensure_started();
            const Ready ready = launch(restriction, &*plan);
            if (ready.error == 0) {
                NamespaceRecord::instance().record(
                    ready.namespaces.refused == 0
                        ? std::nullopt
                        : std::optional<std::string>("the kernel refused a user namespace: " +
                                                     describe(os_error(ready.namespaces.refused))));
                return;
            }
            if (ready.namespaces.failed == NamespaceStep::none) {
                throw std::system_error(ready.error, os_category(), "restricting the sandbox");
            }
            NamespaceRecord::instance().record(std::string(describe(ready.namespaces.failed)) +
                                               " failed: " + describe(os_error(ready.error)));
        }
        const Ready ready = launch(restriction, nullptr);
        if (ready.error != 0) {
            throw std::system_error(ready.error, os_category(), "restricting the sandbox");
        }
    }

    // The plan of this sandbox's namespaces, or nullopt when none are to be tried: a keeper could
    // not make them before, or /proc does not list the bound sockets (it is no process file
    // system), and then the keeper could not map its user through /proc either.
    std::optional<NamespacePlan> plan_if_worth_trying() const {
        if (!NamespaceRecord::instance().worth_trying()) {
            return std::nullopt;
        }
        try {
            return plan_namespaces(writable);
        } catch (const PathError& error) {
            NamespaceRecord::instance().record(
                std::string("listing the pathname sockets to mask failed: ") + error.what());
            return std::nullopt;
        }
    }

    // One keeper, with the namespaces of `plan` when it is given; a keeper that failed is ended.
    Ready launch(const Restriction& restriction, const NamespacePlan* plan) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            throw os_error(errno);
        }
        OwnedFd ours(pair[0]);
        OwnedFd theirs(pair[1]);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throw os_error(errno);
        }
        OwnedFd lifeline_read(ends[0]);
        lifeline = OwnedFd(ends[1]);
        const KeeperRestriction taken{restriction.ruleset.get(), restriction.handled,
                                      &restriction.program};
        std::optional<PlanInKeeper> planned;
        if (plan != nullptr) {
            planned.emplace(*plan);
        }
        const pid_t forked =
            fork_keeper(theirs.get(), lifeline_read.get(), taken, planned ? &*planned : nullptr);
        if (forked < 0) {
            throw os_error(errno);
        }
        pid = forked;
        socket = std::move(ours);
        if (!claim_child(pid)) {
            fail(keeper_error(ECHILD, "is not this process's child"));
        }
        Ready ready{};
        try {
            receive(&ready, sizeof ready, Clock::now() + k_answer_limit);
        } catch (const std::system_error&) {
            broken.reset();
            throw;
        }
        if (ready.namespaces.init > 0) {
            init = ready.namespaces.init;
            if (!claim_child(init)) {
                init = -1;
                fail(keeper_error(ECHILD, "reported an init that is not a new child of this one"));
            }
        }
        if (ready.error != 0) {
            end();
        }
        return ready;
    }

    // Starts the keeper unless it runs already.
    void ensure_started() {
        const std::lock_guard lock(mutex);
        start_once();
    }

    void start_once() {
        if (broken) {
            throw *broken;
        }
        if (pid < 0) {
            start();
        }
    }

    pid_t start_child(const SandboxedStart& child) {
        const std::lock_guard lock(mutex);
        start_once();
        std::string text;
        RequestHeader header{0, 0, 0};
        const auto add = [&](const char* string) { text.append(string).push_back('\0'); };
        add(child.program);
        add(child.search_path);
        for (char* const* arg = child.argv; *arg != nullptr; ++arg, ++header.argc) {
            add(*arg);
        }
        for (char* const* entry = child.envp; *entry != nullptr; ++entry, ++header.envc) {
            add(*entry);
        }
        if (text.size() > k_request_limit) {
            throw os_error(E2BIG);
        }
        header.size = static_cast<std::uint32_t>(text.size());

        int gate_ends[2];
        if (::pipe2(gate_ends, O_CLOEXEC) != 0) {
            throw os_error(errno);
        }
        OwnedFd gate_read(gate_ends[0]);
        const OwnedFd gate(gate_ends[1]);
        int descriptors[k_descriptor_count];
        std::memcpy(descriptors, child.streams, sizeof child.streams);
        descriptors[k_gate] = gate_read.get();

        iovec parts[2] = {{&header, sizeof header}, {text.data(), text.size()}};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof descriptors)] = {};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* const rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof descriptors);
        std::memcpy(CMSG_DATA(rights), descriptors, sizeof descriptors);

        // Whatever fails before the gate opens closes it, and the child, if one was made, exits
        // having run nothing.
        const Clock::time_point deadline = Clock::now() + k_answer_limit;
        send(message, deadline);
        gate_read.reset();
        Reply made{};
        receive(&made, sizeof made, deadline);
        if (made.pid == 0) {
            throw os_error(made.error);
        }
        if (!claim_child(made.pid)) {
            fail(keeper_error(ECHILD, "reported a process that is not a new child of this one"));
        }
        // From here the child is this process's own: a start that does not complete ends it.
        Reply executed{};
        try {
            open_gate(gate);
            receive(&executed, sizeof executed, deadline);
            if (executed.pid != made.pid) {
                fail(keeper_error(EPROTO, "answered for another process"));
            }
        } catch (const std::system_error&) {
            end_claimed(made.pid);
            throw;
        }
        if (executed.error != 0) {
            end_claimed(made.pid);
            throw os_error(executed.error);
        }
        return made.pid;
    }

    void open_gate(const OwnedFd& gate) {
        const char go = 1;
        ssize_t sent;
        do {
            sent = ::write(gate.get(), &go, 1);
        } while (sent < 0 && errno == EINTR);
        if (sent != 1) {
            // No reader is left: the keeper and its child are gone.
            fail(keeper_error(errno, "has ended"));
        }
    }

    const std::vector<std::filesystem::path> writable;
    std::mutex mutex;
    std::optional<std::system_error> broken;
    OwnedFd socket;
    // The write end of the pipe whose read end the process namespace's init watches; it closes
    // with the sandbox, or with this process however it ends.
    OwnedFd lifeline;
    pid_t pid = -1;
    pid_t init = -1;
};

Sandbox::Sandbox(std::vector<std::filesystem::path> writable)
    : writable_(writable), keeper_(std::make_unique<Keeper>(std::move(writable))) {
    save_terminal_modes();
}

Sandbox::~Sandbox() {
    keeper_.reset();
    try {
        restore_terminal_modes();
    } catch (const std::system_error& error) {
        std::fputs(
            ("warning: could not put the terminal's modes back: " + describe(error) + "\n").c_str(),
            stderr);
    }
}

pid_t start_in(const Sandbox& sandbox, const SandboxedStart& start) {
    return sandbox.keeper().start_child(start);
}

std::optional<std::string> namespaces_missing() {
    if (const std::optional<std::optional<std::string>> known =
            NamespaceRecord::instance().known()) {
        return *known;
    }
    const Sandbox probe({std::filesystem::temp_directory_path()});
    probe.keeper().ensure_started();
    return NamespaceRecord::instance().known().value_or("no sandbox has told");
}

}  // namespace platform
