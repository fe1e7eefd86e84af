// POSIX: children started with posix_spawn, or in a sandbox, as process group leaders, fed and
// drained by one poll loop.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/broken_pipe.h"
#include "platform/c_string.h"
#include "platform/confinement.h"
#include "platform/os_error.h"
#include "platform/owned_fd_posix.h"
#include "platform/process.h"
#include "platform/process_group_posix.h"
#include "platform/process_os.h"
#include "platform/sandbox/child_claims_linux.h"
#include "platform/sandbox/sandbox_linux.h"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    OwnedFd read;
    OwnedFd write;
};

// Close-on-exec from the start, so that a child spawned by another thread meanwhile never
// inherits this pipe's ends.
Pipe make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw os_error(errno);
    }
    return Pipe{OwnedFd(fds[0]), OwnedFd(fds[1])};
}

// dup2 onto its own number leaves close-on-exec set, so the child's end of a pipe must not sit
// on 0, 1 or 2 (possible when the suite runs with a standard stream closed).
OwnedFd above_standard_streams(OwnedFd fd) {
    if (fd.get() > STDERR_FILENO) {
        return fd;
    }
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) {
        throw os_error(errno);
    }
    return OwnedFd(moved);
}

void set_nonblocking(const OwnedFd& fd) {
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        throw os_error(errno);
    }
}

class FileActions {
  public:
    FileActions() { throw_if_error(posix_spawn_file_actions_init(&actions_)); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
  public:
    SpawnAttributes() { throw_if_error(posix_spawnattr_init(&attributes_)); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    posix_spawnattr_t* get() { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

// An ignored signal stays ignored across exec: the child gets SIGPIPE back at its default, and
// an empty signal mask whatever the spawning thread had blocked (the suite blocks its interrupt
// signals). The child leads a new process group, so that ending the group ends what it started.
void set_attributes(SpawnAttributes& attributes) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    throw_if_error(posix_spawnattr_setsigdefault(attributes.get(), &defaults));
    sigset_t mask;
    sigemptyset(&mask);
    throw_if_error(posix_spawnattr_setsigmask(attributes.get(), &mask));
    throw_if_error(posix_spawnattr_setpgroup(attributes.get(), 0));
    throw_if_error(posix_spawnattr_setflags(
        attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP));
}

// What waitid reports of the child `pid` with `options`, which hold WNOWAIT: the child stays
// waitable. si_pid is 0 when WNOHANG found nothing to report.
siginfo_t peek(pid_t pid, int options) {
    siginfo_t info{};
    int result;
    do {
        result = ::waitid(P_PID, static_cast<id_t>(pid), &info, options);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        throw os_error(errno);
    }
    return info;
}

ExitCode exit_code_of(const siginfo_t& ended) {
    return ended.si_code == CLD_EXITED ? ended.si_status : -1;
}

Ending ending_of(const siginfo_t& ended) {
    if (ended.si_code != CLD_KILLED && ended.si_code != CLD_DUMPED) {
        return {};
    }
    return Ending{ended.si_status, ended.si_code == CLD_DUMPED};
}

// The process group that a child leads. Its id is the leader's, which the system gives to no
// other process while the leader is unreaped, so the group is signalled only until then: once
// the leader is reaped, ending the group does nothing. A leader that ends while others of its
// group still run stays unreaped (a zombie), so that what it left in its group can still be
// ended, at the end of the run at the latest. Where the system does not show what runs in the
// group, what the leader left there is ended with it, so that nothing of it outlives its leader's
// id and no ended leader stays a zombie.
class ProcessGroup final : public ProcessTree {
  public:
    explicit ProcessGroup(pid_t leader) : leader_(leader) {}

    void end() override {
        const std::lock_guard lock(mutex_);
        if (reaped_ || released_) {
            return;
        }
        signal_all();
        // A killed process still completes the system call it was in, such as making a
        // directory in a home that is removed next; wait for its end, leaving it to be reaped
        // by its owner, who cannot reap it meanwhile: that takes this lock.
        peek(leader_, WEXITED | WNOWAIT);
    }

    // How the leader ended once it has, else nullopt (only with WNOHANG in `options`). The
    // leader is reaped then, unless others of its group still run (see reaped()).
    std::optional<siginfo_t> settle(int options) {
        siginfo_t ended;
        try {
            ended = peek(leader_, WEXITED | WNOWAIT | (options & WNOHANG));
        } catch (const std::system_error&) {
            // Somebody else reaped it (ECHILD): its id is no longer the leader's to signal.
            const std::lock_guard lock(mutex_);
            reaped_ = true;
            forget_child(leader_);
            throw;
        }
        if (ended.si_pid == 0) {
            return std::nullopt;
        }
        const std::lock_guard lock(mutex_);
        if (!reaped_) {
            const Others others = others_in_group();
            if (others == Others::unseen) {
                signal_all();
            }
            if (others != Others::running) {
                reap();
            }
        }
        return ended;
    }

    bool reaped() {
        const std::lock_guard lock(mutex_);
        return reaped_;
    }

    // The child's owner let go of it: from now on only the reaper ends the group. The child's
    // sandbox stays while the group does, so that what runs in it goes on.
    void release(std::shared_ptr<Sandbox> sandbox) {
        const std::lock_guard lock(mutex_);
        released_ = true;
        sandbox_ = std::move(sandbox);
    }

    // Ends whatever still runs in the group, the leader too, and reaps the leader.
    void end_and_reap() {
        const std::lock_guard lock(mutex_);
        if (reaped_) {
            return;
        }
        signal_all();
        reap();
    }

  private:
    // The leader too, in case it moved to a group of its own; its id is still its own.
    void signal_all() {
        for (const pid_t target : {-leader_, leader_}) {
            if (::kill(target, SIGKILL) != 0 && errno != ESRCH) {
                throw os_error(errno);
            }
        }
    }

    // Whether others than the leader run in the group: unseen where the system does not show
    // all of its processes, or the list cannot be read.
    enum class Others { none, running, unseen };
    Others others_in_group() const {
        std::optional<std::vector<GroupMember>> members;
        try {
            members = group_members(leader_);
        } catch (const std::system_error&) {
            return Others::unseen;
        }
        if (!members) {
            return Others::unseen;
        }
        return std::ranges::any_of(
                   *members, [this](const GroupMember& member) { return member.pid != leader_; })
                   ? Others::running
                   : Others::none;
    }

    void reap() {
        // Whatever the outcome, the id is no longer the leader's to signal.
        reaped_ = true;
        int status = 0;
        pid_t result;
        do {
            result = ::waitpid(leader_, &status, 0);
        } while (result < 0 && errno == EINTR);
        forget_child(leader_);
        if (result < 0) {
            throw os_error(errno);
        }
    }

    std::mutex mutex_;
    const pid_t leader_;
    bool reaped_ = false;
    bool released_ = false;
    std::shared_ptr<Sandbox> sandbox_;
};

// Reaps the leaders of released children once they end, so that none stays a zombie, and the
// leaders that ended while their groups still run once those groups are empty; ends what is
// left at the end of the run. One thread for the process, polling without blocking anybody.
// Never destroyed: it may run until the process ends.
class BackgroundReaper {
  public:
    static BackgroundReaper& instance() {
        static BackgroundReaper* const reaper = new BackgroundReaper;
        return *reaper;
    }

    // Starts the thread on first use. Throws std::system_error when it cannot start. An
    // inherited ignored SIGCHLD (some supervisors leave it so) would make the system reap
    // every child at its end, and its id free for another process while the suite still waits
    // for it and may signal it: the suite takes it back to its default, which its tools inherit.
    void ensure_started() {
        std::call_once(started_, [this] {
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            sigemptyset(&action.sa_mask);
            if (::sigaction(SIGCHLD, &action, nullptr) != 0) {
                throw os_error(errno);
            }
            std::thread([this] { run(); }).detach();
        });
    }

    void adopt(std::shared_ptr<ProcessGroup> group) {
        {
            const std::lock_guard lock(mutex_);
            groups_.push_back(std::move(group));
        }
        wake_.notify_one();
    }

    void end_all() {
        const std::lock_guard lock(mutex_);
        std::optional<std::system_error> failure;
        std::erase_if(groups_, [&](const std::shared_ptr<ProcessGroup>& group) {
            try {
                group->end_and_reap();
            } catch (const std::system_error& error) {
                failure = error;
            }
            return group->reaped();
        });
        if (failure) {
            throw *failure;
        }
    }

  private:
    BackgroundReaper() = default;

    [[noreturn]] void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !groups_.empty(); });
            // A leader that is gone for any other reason (ECHILD) is no longer ours to wait for.
            std::erase_if(groups_, [](const std::shared_ptr<ProcessGroup>& group) {
                try {
                    group->settle(WNOHANG);
                } catch (const std::system_error&) {
                    return true;
                }
                return group->reaped();
            });
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            lock.lock();
        }
    }

    std::once_flag started_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<ProcessGroup>> groups_;
};

// C strings would silently cut a text at a NUL byte, and setting a variable whose name is empty
// or holds '=' cannot be expressed in an environment block.
void validate(const Command& command) {
    bool valid = !holds_nul(command.program());
    for (const std::string& arg : command.args()) {
        valid = valid && !holds_nul(arg);
    }
    for (const EnvChange& change : command.env_changes()) {
        valid = valid && !change.name.empty() && !holds_nul(change.name) &&
                change.name.find('=') == std::string::npos &&
                !(change.value && holds_nul(*change.value));
    }
    if (!valid) {
        throw os_error(EINVAL);
    }
}

bool names_variable(const char* entry, std::string_view name) {
    return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

// The inherited environment with the changes applied in order. The strings of `storage` back
// the new entries; the inherited ones are used in place.
std::vector<char*> child_environment(const Command& command, std::vector<std::string>& storage) {
    std::vector<char*> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.push_back(*entry);
    }
    storage.reserve(command.env_changes().size());
    for (const EnvChange& change : command.env_changes()) {
        std::erase_if(entries,
                      [&](const char* entry) { return names_variable(entry, change.name); });
        if (change.value) {
            storage.push_back(change.name + "=" + *change.value);
            entries.push_back(storage.back().data());
        }
    }
    entries.push_back(nullptr);
    return entries;
}

class FdPipeEnd final : public PipeEnd::Handle {
  public:
    explicit FdPipeEnd(OwnedFd fd) : fd_(std::move(fd)) {}

    std::size_t read(std::span<char> buffer) override {
        for (;;) {
            const ssize_t count = ::read(fd_.get(), buffer.data(), buffer.size());
            if (count >= 0) {
                return static_cast<std::size_t>(count);
            }
            if (errno != EINTR) {
                throw os_error(errno);
            }
        }
    }

    void write_all(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t count = ::write(fd_.get(), bytes.data(), bytes.size());
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw os_error(errno);
            }
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
    }

  private:
    OwnedFd fd_;
};

class PosixChild final : public Child::State {
  public:
    pid_t pid = -1;
    std::shared_ptr<ProcessGroup> group;
    std::shared_ptr<Sandbox> sandbox;
    std::optional<ExitCode> exit_code;
    Ending end;
    OwnedFd in;
    OwnedFd out;
    OwnedFd err;

    PosixChild() = default;
    PosixChild(const PosixChild&) = delete;
    PosixChild& operator=(const PosixChild&) = delete;
    // A child released before it was reaped is left running and reaped once it ends; its group
    // goes to the reaper whole, so that the end of the run ends what the child left in it. The
    // reaper has it before the tree handle lets go, so that no end of the run misses it.
    ~PosixChild() override {
        if (pid > 0 && !exit_code) {
            BackgroundReaper::instance().adopt(group);
            group->release(std::move(sandbox));
        }
    }

    // True once the child has ended; it stays unreaped, so its id is not given away yet.
    bool has_ended() { return exit_code || peek(pid, WEXITED | WNOHANG | WNOWAIT).si_pid != 0; }

    // Why the terminal holds the child's tree stopped, if it does: a process in a background
    // process group that reads from the terminal (SIGTTIN) or writes to it (SIGTTOU) stays
    // stopped until somebody continues it, which nobody will.
    TerminalStop terminal_stop() {
        if (exit_code) {
            return TerminalStop::none;
        }
        // WEXITED too: for a child that has ended, waitid with WSTOPPED alone fails (ECHILD).
        const siginfo_t info = peek(pid, WEXITED | WSTOPPED | WNOHANG | WNOWAIT);
        if (info.si_pid != 0) {
            if (info.si_code != CLD_STOPPED) {
                return TerminalStop::none;
            }
            return info.si_status == SIGTTIN   ? TerminalStop::read
                   : info.si_status == SIGTTOU ? TerminalStop::write
                                               : TerminalStop::none;
        }
        return stop_below_the_leader();
    }

    // The terminal sends its stop signal to the whole group of the process that used it. A
    // leader that ignores or handles that signal (a wrapper such as `timeout` does) runs on
    // while the rest of its group stays stopped, which only the group's members show. Where the
    // system does not show them all (or the list cannot be read), only the leader's own stop is
    // seen.
    // Listing them reads every process of the system, so it is done once a second at most, not
    // at every look at the leader.
    TerminalStop stop_below_the_leader() {
        const Clock::time_point now = Clock::now();
        if (now < next_group_scan_) {
            return TerminalStop::none;
        }
        next_group_scan_ = now + k_group_scan_interval;
        std::optional<std::vector<GroupMember>> members;
        try {
            members = group_members(pid);
        } catch (const std::system_error&) {
            return TerminalStop::none;
        }
        if (!members || std::ranges::none_of(*members, &GroupMember::stopped) ||
            !std::ranges::all_of(*members, &GroupMember::state_shown)) {
            return TerminalStop::none;
        }
        const auto all_stopped_by = [&](bool GroupMember::*stops_on) {
            return std::ranges::all_of(*members, [&](const GroupMember& member) {
                return member.stopped || !(member.*stops_on);
            });
        };
        if (all_stopped_by(&GroupMember::stops_on_terminal_read)) {
            return TerminalStop::read;
        }
        return all_stopped_by(&GroupMember::stops_on_terminal_write) ? TerminalStop::write
                                                                     : TerminalStop::none;
    }

    // Returns the exit code once the child has ended, else nullopt (only with WNOHANG). A child
    // whose group still runs stays unreaped; the reaper then takes over its group.
    std::optional<ExitCode> reap(int options) {
        if (exit_code) {
            return exit_code;
        }
        const std::optional<siginfo_t> ended = group->settle(options);
        if (ended) {
            exit_code = exit_code_of(*ended);
            end = ending_of(*ended);
            if (!group->reaped()) {
                BackgroundReaper::instance().adopt(group);
            }
        }
        return exit_code;
    }

    std::optional<PipeEnd> take(ChildStream stream) override {
        OwnedFd& fd = stream == ChildStream::in ? in : stream == ChildStream::out ? out : err;
        if (!fd) {
            return std::nullopt;
        }
        return PipeEnd(std::make_unique<FdPipeEnd>(std::move(fd)));
    }

    void close_pipes() override {
        in.reset();
        out.reset();
        err.reset();
    }

    std::optional<ExitCode> try_wait() override { return reap(WNOHANG); }

    ExitCode wait() override { return *reap(0); }

    Ending ending() const override { return end; }

    void kill() override {
        if (exit_code) {
            return;
        }
        group->end();
    }

    std::shared_ptr<ProcessTree> tree() const override { return group; }

    Output communicate(std::string_view input,
                       std::optional<std::chrono::milliseconds> limit) override;

  private:
    static constexpr std::chrono::seconds k_group_scan_interval{1};
    Clock::time_point next_group_scan_{};
};

// A child's standard stream as a descriptor to hand to a sandbox: the pipe end, /dev/null, or
// this process's own stream (/dev/null where that is closed). `null` keeps an opened one.
int sandboxed_stream(int stream, Stdio mode, const OwnedFd& child_end, OwnedFd& null) {
    if (mode == Stdio::piped) {
        return child_end.get();
    }
    if (mode == Stdio::inherit && ::fcntl(stream, F_GETFD) != -1) {
        return stream;
    }
    const int access = mode == Stdio::inherit ? O_RDWR : stream == 0 ? O_RDONLY : O_WRONLY;
    null = OwnedFd(::open("/dev/null", access | O_CLOEXEC));
    if (!null) {
        throw os_error(errno);
    }
    return null.get();
}

std::unique_ptr<PosixChild> start(const Command& command, Stdio in, Stdio out, Stdio err) {
    ignore_broken_pipe_signal();
    validate(command);

    auto state = std::make_unique<PosixChild>();
    FileActions actions;
    // The child's pipe ends only have to live until the child has duplicated them.
    OwnedFd child_ends[3];
    OwnedFd* const parent_ends[3] = {&state->in, &state->out, &state->err};
    const Stdio modes[3] = {in, out, err};
    for (int stream = 0; stream < 3; ++stream) {
        switch (modes[stream]) {
            case Stdio::inherit:
                break;
            case Stdio::null:
                throw_if_error(posix_spawn_file_actions_addopen(
                    actions.get(), stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0));
                break;
            case Stdio::piped: {
                Pipe pipe = make_pipe();
                const bool child_reads = stream == STDIN_FILENO;
                child_ends[stream] =
                    above_standard_streams(std::move(child_reads ? pipe.read : pipe.write));
                *parent_ends[stream] = std::move(child_reads ? pipe.write : pipe.read);
                throw_if_error(posix_spawn_file_actions_adddup2(actions.get(),
                                                                child_ends[stream].get(), stream));
                break;
            }
        }
    }
    // Whatever else this process holds, inherited from its caller or its own, is not the
    // child's: a descriptor that lacks close-on-exec would otherwise reach it.
    throw_if_error(posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1));

    SpawnAttributes attributes;
    set_attributes(attributes);
    BackgroundReaper::instance().ensure_started();

    std::vector<char*> argv;
    argv.reserve(command.args().size() + 2);
    argv.push_back(const_cast<char*>(command.program().c_str()));
    for (const std::string& arg : command.args()) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    std::vector<std::string> storage;
    std::vector<char*> envp;
    char** env = environ;
    if (!command.env_changes().empty()) {
        envp = child_environment(command, storage);
        env = envp.data();
    }

    pid_t pid = -1;
    if (command.sandbox()) {
        OwnedFd nulls[3];
        SandboxedStart sandboxed{command.program().c_str(), nullptr, argv.data(), env, {}};
        for (int stream = 0; stream < 3; ++stream) {
            sandboxed.streams[stream] =
                sandboxed_stream(stream, modes[stream], child_ends[stream], nulls[stream]);
        }
        // posix_spawnp's search: this process's PATH, else the system's default.
        const char* search_path = std::getenv("PATH");
        sandboxed.search_path = search_path != nullptr ? search_path : "/bin:/usr/bin";
        pid = start_in(*command.sandbox(), sandboxed);
    } else {
        // posix_spawn reports its error (also a failed exec in the child) as its result.
        throw_if_error(::posix_spawnp(&pid, command.program().c_str(), actions.get(),
                                      attributes.get(), argv.data(), env));
    }
    state->group = std::make_shared<ProcessGroup>(pid);
    state->sandbox = command.sandbox();
    state->pid = pid;
    return state;
}

// Appends what one read returns; false at the end of the stream or on a read error. Reads go
// through one buffer per thread, so the common short output costs no allocation of its size.
bool read_some(const OwnedFd& fd, std::string& sink, bool& failed) {
    constexpr std::size_t chunk = 64 * 1024;
    thread_local const std::unique_ptr<char[]> buffer =
        std::make_unique_for_overwrite<char[]>(chunk);
    const ssize_t count = ::read(fd.get(), buffer.get(), chunk);
    if (count > 0) {
        sink.append(buffer.get(), static_cast<std::size_t>(count));
        return true;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    failed = count < 0;
    return false;
}

// Ends the tree and stops listening: a pipe that something outside the tree still holds may
// stay open for as long as that holder likes.
Output ended_by_the_wait(PosixChild& state, Output output) {
    state.close_pipes();
    state.kill();
    output.exit_code = state.wait();
    output.ending = state.end;
    return output;
}

Output killed_at_deadline(PosixChild& state, Output output) {
    output.output_held = state.has_ended();
    output.timed_out = true;
    return ended_by_the_wait(state, std::move(output));
}

// How often a wait looks whether the terminal has stopped the child: a stop makes no pipe
// event, and nothing else tells of it.
constexpr std::chrono::milliseconds k_stop_check_interval{100};

// A child that the terminal stopped would hold the wait for ever: ends its tree and says why.
bool ended_when_stopped(PosixChild& state, Output& output) {
    output.terminal_stop = state.terminal_stop();
    if (output.terminal_stop == TerminalStop::none) {
        return false;
    }
    output = ended_by_the_wait(state, std::move(output));
    return true;
}

// Feeds `input` to the child's stdin (then closes it) while draining its stdout and stderr,
// all in one poll loop, so that no pipe can fill up and hold the child, whatever order it
// reads and writes in. Then waits for the child's end, until the deadline if there is one.
Output communicate_or_throw(PosixChild& state, std::string_view input,
                            std::optional<std::chrono::milliseconds> limit) {
    // A limit too far away for the clock to express is no limit.
    const Clock::time_point start = Clock::now();
    const bool limited = limit && *limit < std::chrono::floor<std::chrono::milliseconds>(
                                               Clock::time_point::max() - start);
    const Clock::time_point deadline = limited ? start + *limit : Clock::time_point::max();
    Output output;
    bool out_failed = false;
    bool err_failed = false;
    std::size_t written = 0;
    if (input.empty()) {
        state.in.reset();
    } else {
        set_nonblocking(state.in);
    }

    // A stop is looked for at most once an interval, not at every pipe event of a busy child.
    Clock::time_point next_stop_check = start;
    while (state.in || state.out || state.err) {
        if (const Clock::time_point now = Clock::now(); now >= next_stop_check) {
            if (ended_when_stopped(state, output)) {
                return output;
            }
            next_stop_check = now + k_stop_check_interval;
        }
        int timeout = static_cast<int>(k_stop_check_interval.count());
        if (limited) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return killed_at_deadline(state, std::move(output));
            }
            timeout =
                static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), timeout));
        }
        pollfd fds[3];
        nfds_t count = 0;
        const auto watch = [&](const OwnedFd& fd, short events) {
            if (!fd) {
                return -1;
            }
            fds[count] = pollfd{fd.get(), events, 0};
            return static_cast<int>(count++);
        };
        const int in_slot = watch(state.in, POLLOUT);
        const int out_slot = watch(state.out, POLLIN);
        const int err_slot = watch(state.err, POLLIN);
        if (::poll(fds, count, timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw os_error(errno);
        }
        if (in_slot >= 0 && fds[in_slot].revents != 0) {
            const ssize_t sent =
                ::write(state.in.get(), input.data() + written, input.size() - written);
            if (sent > 0) {
                written += static_cast<std::size_t>(sent);
            }
            // A child that ended or closed its input before taking everything is not an error
            // of the run: the rest of the input is dropped.
            const bool gave_up = sent < 0 && errno != EINTR && errno != EAGAIN;
            if (written == input.size() || gave_up) {
                state.in.reset();
            }
        }
        if (out_slot >= 0 && fds[out_slot].revents != 0 &&
            !read_some(state.out, output.stdout_bytes, out_failed)) {
            state.out.reset();
        }
        if (err_slot >= 0 && fds[err_slot].revents != 0 &&
            !read_some(state.err, output.stderr_bytes, err_failed)) {
            state.err.reset();
        }
    }
    // A stream whose reading failed counts as empty rather than as a partial text.
    if (out_failed) {
        output.stdout_bytes.clear();
    }
    if (err_failed) {
        output.stderr_bytes.clear();
    }

    // The pipes usually close as the child exits; poll for its end with short, growing pauses.
    auto pause = std::chrono::microseconds(100);
    for (;;) {
        if (const std::optional<ExitCode> code = state.reap(WNOHANG)) {
            output.exit_code = *code;
            output.ending = state.end;
            return output;
        }
        if (ended_when_stopped(state, output)) {
            return output;
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return killed_at_deadline(state, std::move(output));
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, left));
        pause = std::min(pause * 2, std::chrono::microseconds(50'000));
    }
}

}  // namespace

Output PosixChild::communicate(std::string_view input,
                               std::optional<std::chrono::milliseconds> limit) {
    return communicate_or_throw(*this, input, limit);
}

std::unique_ptr<Child::State> process_os::start(const Command& command, Stdio in, Stdio out,
                                                Stdio err) {
    return platform::start(command, in, out, err);
}

std::system_error process_os::closed_pipe_error() {
    return os_error(EBADF);
}

void end_released_children() {
    BackgroundReaper::instance().end_all();
}

}  // namespace platform
