// POSIX: the suite started with fork and exec, since a spawn can neither leave a signal ignored
// nor give the child a session and a terminal of its own.
#include "selftest/started_suite_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "runner/testing/suite_command.h"

// Starts a built suite as a child process with a chosen environment, ignored signals and, if
// asked, a place in a terminal's background, then collects what it writes and how it ends. prepare
// builds the argument and environment arrays before fork; the child goes to exec_suite, directly
// or through exec_suite_in_background. The parent keeps the read ends of two pipes:
// read_report_until gathers text in report_, and finish takes that over, reads both pipes to their
// ends and reaps the child. processes_left separately searches /proc for what a run left behind.
extern char** environ;

namespace selftest {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void throw_errno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// What the child needs, made before fork: after it, only async-signal-safe calls are allowed.
struct Exec {
    // Owns the bytes that argv and envp point into, so it must not change once those are filled.
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

Exec prepare(const std::vector<std::string>& launcher, const std::string& suite,
             const SuiteStart& start) {
    Exec exec;
    exec.strings = launcher;
    exec.strings.push_back(suite);
    exec.strings.push_back("--color");
    exec.strings.push_back("never");
    exec.strings.insert(exec.strings.end(), start.args.begin(), start.args.end());
    // Marks where arguments end and variables begin: without a launcher and with two args it is 5,
    // counting the suite and "--color never".
    const std::size_t arguments = exec.strings.size();
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        // Keeps the test's own TMPDIR and suite settings from leaking into the run.
        if (name != "TMPDIR" && !runner::testing::is_suite_setting(name)) {
            exec.strings.emplace_back(text);
        }
    }
    if (!start.tmpdir.empty()) {
        exec.strings.push_back("TMPDIR=" + start.tmpdir.string());
    }
    for (const auto& [name, value] : runner::testing::k_tool_run_notes_off) {
        exec.strings.push_back(std::string(name) + "=" + std::string(value));
    }
    for (const auto& [name, value] : start.env) {
        exec.strings.push_back(name + "=" + value);
    }
    // Pointers are taken only now, because a growing vector moves its strings and would leave
    // earlier pointers dangling.
    for (std::size_t at = 0; at < exec.strings.size(); ++at) {
        (at < arguments ? exec.argv : exec.envp).push_back(exec.strings[at].data());
    }
    exec.argv.push_back(nullptr);
    exec.envp.push_back(nullptr);
    return exec;
}

// waitpid, again when a signal interrupts it; async-signal-safe, for the child after fork too.
pid_t wait_for(pid_t pid, int& status) {
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited;
}

// In the child after fork.
[[noreturn]] void exec_suite(const Exec& exec, const SuiteStart& start, int report, int errors) {
    // A signal mask survives both fork and exec, so signals blocked in the test would stay blocked
    // in the suite.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Unlike a handler, an ignored signal stays ignored across execve.
    for (const int signal : start.ignored_signals) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(signal, &ignore, nullptr);
    }
    // The copies made by dup2 lack the close-on-exec flag and so outlive execve, while the pipe's
    // own descriptors close.
    if (::dup2(report, STDOUT_FILENO) < 0 || ::dup2(errors, STDERR_FILENO) < 0) {
        ::_exit(126);
    }
    ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    ::_exit(127);
}

// In the child after fork: leads a new session with the terminal as its controlling terminal and
// runs the suite in a process group of its own, in the terminal's background; exits as the suite
// did.
[[noreturn]] void exec_suite_in_background(const Exec& exec, const SuiteStart& start, int report,
                                           int errors) {
    // A new session has no controlling terminal yet, which TIOCSCTTY requires of its leader.
    if (::setsid() < 0) {
        ::_exit(125);
    }
    const int terminal = ::open(start.terminal.c_str(), O_RDWR);
    if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) {
        ::_exit(125);
    }
    // The session leader stays behind to wait, as its own group holds the terminal's foreground.
    // If fork fails, wait_for(-1) finds no child and the exit code is 125.
    const pid_t suite = ::fork();
    if (suite == 0) {
        if (::setpgid(0, 0) != 0 || ::dup2(terminal, STDIN_FILENO) < 0) {
            ::_exit(125);
        }
        exec_suite(exec, start, report, errors);
    }
    ::close(report);
    ::close(errors);
    // Passed on as an exit code: a suite ended by SIGKILL, signal 9, gives 137.
    int status = 0;
    if (wait_for(suite, status) < 0) {
        ::_exit(125);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

void make_pipe(int fds[2]) {
    // Without O_CLOEXEC the suite and its tools would inherit spare write ends, and the reader
    // might never see the end.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw_errno("pipe2");
    }
}

}  // namespace

StartedSuite::StartedSuite(const std::string& suite, const SuiteStart& start,
                           const std::vector<std::string>& launcher) {
    const Exec exec = prepare(launcher, suite, start);
    int report[2];
    int errors[2];
    make_pipe(report);
    make_pipe(errors);
    pid_ = ::fork();
    if (pid_ == 0) {
        if (start.terminal.empty()) {
            exec_suite(exec, start, report[1], errors[1]);
        }
        exec_suite_in_background(exec, start, report[1], errors[1]);
    }
    // Saved because the calls to close may overwrite errno.
    const int fork_error = errno;
    ::close(report[1]);
    ::close(errors[1]);
    report_fd_ = report[0];
    errors_fd_ = errors[0];
    if (pid_ < 0) {
        errno = fork_error;
        throw_errno("fork");
    }
}

StartedSuite::~StartedSuite() {
    // Also keeps -1 away from kill, where it would mean every process that may be signalled.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(report_fd_);
    ::close(errors_fd_);
}

bool StartedSuite::read_report_until(std::string_view text) {
    char buffer[4096];
    // Searches everything gathered so far, so text split between two reads is found, and text
    // already read returns at once.
    while (report_.find(text) == std::string::npos) {
        const ssize_t count = ::read(report_fd_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        report_.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

SuiteEnd StartedSuite::finish() {
    SuiteEnd end;
    end.report = std::move(report_);
    pollfd fds[2] = {{report_fd_, POLLIN, 0}, {errors_fd_, POLLIN, 0}};
    std::string* sinks[2] = {&end.report, &end.errors};
    char buffer[4096];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        // Waits on both pipes together: reading one to its end first could block the suite on the
        // other once that is full.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_errno("poll");
        }
        for (int stream = 0; stream < 2; ++stream) {
            if (fds[stream].fd < 0 || fds[stream].revents == 0) {
                continue;
            }
            const ssize_t count = ::read(fds[stream].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[stream]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                // poll skips negative descriptors; the destructor still closes the real one
                // through its member.
                fds[stream].fd = -1;
            }
        }
    }
    if (wait_for(pid_, end.status) < 0) {
        throw_errno("waitpid");
    }
    // Tells the destructor that nothing is left to kill or reap.
    pid_ = -1;
    return end;
}

int processes_left(const fs::path& tmpdir) {
    // The final slash keeps /tmp/a from matching a home under /tmp/ab.
    const std::string marker = "HOME=" + tmpdir.string() + "/";
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::ifstream environment(entry.path() / "environ", std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(environment), {});
        // Steps from one NUL-terminated entry to the next, so the marker matches only at an
        // entry's start and not inside OLDHOME=. An environ that cannot be read gives no bytes and
        // is not counted.
        for (std::size_t at = 0; at < bytes.size(); at = bytes.find('\0', at) + 1) {
            if (bytes.compare(at, marker.size(), marker) == 0) {
                ++count;
                break;
            }
            if (bytes.find('\0', at) == std::string::npos) {
                break;
            }
        }
    }
    return count;
}

}  // namespace selftest
