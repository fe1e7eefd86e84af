// Linux: a confined child changes files only beneath the directories it was given, writes only
// to the devices programs need, types nothing into a terminal, and signals and reaches only the
// children of its own sandbox; it reads everywhere; the process that started it stays free.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/confinement.h"
#include "platform/process.h"
#include "platform/sandbox/sandbox_linux.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Whether sandboxes get namespaces of their own here: then a write outside the writable
// directories meets a read-only file system before Landlock refuses it, and processes and
// abstract sockets outside are not even in sight.
bool namespaces_held() {
    static const bool held = !namespaces_missing();
    return held;
}

// The refusal of a change beneath a directory that is not writable.
std::string refused_change() {
    return namespaces_held() ? "Read-only file system" : "Permission denied";
}

// A fresh directory with `inside` (given to the child) and `outside` (not) in it.
class ConfinementTest : public testing::Test {
  protected:
    void SetUp() override {
        if (const std::optional<std::string>& reason = confinement_unavailable()) {
            GTEST_SKIP() << "no confinement here: " << *reason;
        }
        root_ = fs::temp_directory_path() /
                ("confinement-test-" + std::to_string(std::random_device{}()));
        fs::create_directories(inside());
        fs::create_directories(outside());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path inside() const { return root_ / "inside"; }
    fs::path outside() const { return root_ / "outside"; }

    std::shared_ptr<Sandbox> sandbox() const {
        return std::make_shared<Sandbox>(std::vector{inside()});
    }

    // What the child reports, run to its end in `sandbox`.
    static std::string run_in(const std::shared_ptr<Sandbox>& sandbox,
                              const std::vector<std::string>& args) {
        Command command(PLATFORM_TEST_CHILD);
        for (const std::string& arg : args) {
            command.arg(arg);
        }
        const Output output = run(command.confine(sandbox));
        EXPECT_EQ(output.exit_code, 0) << output.stderr_bytes;
        return output.stdout_bytes;
    }

    // What the confined child reports of one file operation.
    static std::string confined(const std::string& operation, const fs::path& path,
                                const fs::path& writable) {
        return run_in(std::make_shared<Sandbox>(std::vector{writable}),
                      {"file", operation, path.string()});
    }

  private:
    fs::path root_;
};

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(ConfinementTest, ChangesOnlyBeneathTheWritableDirectories) {
    struct Case {
        const char* operation;
        bool in_writable;
        const char* expected;
    };
    const std::string refused = refused_change();
    const Case cases[] = {
        {"create", true, "ok"},   {"create", false, refused.c_str()},
        {"truncate", true, "ok"}, {"truncate", false, refused.c_str()},
        {"remove", true, "ok"},   {"remove", false, refused.c_str()},
        {"read", false, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + (c.in_writable ? " inside" : " outside"));
        const fs::path file = (c.in_writable ? inside() : outside()) / "file";
        std::error_code ignored;
        fs::remove(file, ignored);
        if (std::string(c.operation) != "create") {
            write_text(file, "kept");
        }
        EXPECT_EQ(confined(c.operation, file, inside()), c.expected);
        if (!c.in_writable) {
            const bool should_exist = std::string(c.operation) != "create";
            EXPECT_EQ(fs::exists(file), should_exist);
            if (should_exist) {
                EXPECT_EQ(read_text(file), "kept");
            }
        }
    }
}

// Shells and runtimes write to the null devices and to the terminal; named semaphores and shared
// memory live in /dev/shm. Any other device, and new files in /dev, are out of reach.
TEST_F(ConfinementTest, WritesOnlyToTheDevicesProgramsNeed) {
    const std::string shared =
        "/dev/shm/confinement-test-" + std::to_string(std::random_device{}());
    const std::string refused = refused_change();
    struct Case {
        const char* operation;
        std::string path;
        const char* expected;
    };
    const Case cases[] = {
        {"truncate", "/dev/null", "ok"},
        {"truncate", "/dev/zero", "ok"},
        {"truncate", "/dev/full", "ok"},
        {"truncate", "/dev/random", "Permission denied"},
        {"create", "/dev/confinement-test-" + std::to_string(std::random_device{}()),
         refused.c_str()},
        {"create", shared, "ok"},
        {"remove", shared, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.path);
        EXPECT_EQ(confined(c.operation, c.path, inside()), c.expected);
        std::error_code ignored;
        if (std::string(c.operation) == "create" && c.path != shared) {
            fs::remove(c.path, ignored);
        }
    }
}

// The first block device of the system, if it has one.
std::optional<fs::path> block_device() {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev", error)) {
        if (entry.is_block_file(error)) {
            return entry.path();
        }
    }
    return std::nullopt;
}

// As root a tool could write any raw disk, were /dev open to it.
TEST_F(ConfinementTest, NoBlockDeviceIsWritable) {
    const std::optional<fs::path> device = block_device();
    if (!device) {
        GTEST_SKIP() << "no block device here";
    }
    EXPECT_EQ(confined("truncate", *device, inside()), "Permission denied");
}

// Gives this process's standard input to the terminal's second end while it lives.
class StandardInputFrom {
  public:
    explicit StandardInputFrom(int fd) : saved_(::dup(STDIN_FILENO)) {
        EXPECT_EQ(::dup2(fd, STDIN_FILENO), STDIN_FILENO) << std::strerror(errno);
    }
    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;
    ~StandardInputFrom() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDIN_FILENO);
            ::close(saved_);
        } else {
            ::close(STDIN_FILENO);
        }
    }

  private:
    int saved_;
};

// A terminal that a child shares with this process, opened before the child was confined, as a
// receiver shares the suite's: pushing input into it is refused, and nothing is typed.
TEST_F(ConfinementTest, TypesNothingIntoATerminal) {
    const int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(controller, 0) << std::strerror(errno);
    ASSERT_EQ(::grantpt(controller), 0);
    ASSERT_EQ(::unlockpt(controller), 0);
    const int terminal = ::open(::ptsname(controller), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0) << std::strerror(errno);
    Output output;
    {
        const StandardInputFrom input(terminal);
        Command command(PLATFORM_TEST_CHILD);
        command.arg("typein").confine(sandbox()).stdout_mode(Stdio::piped);
        output = Child::spawn(command).wait_with_output();
    }
    EXPECT_EQ(output.stdout_bytes, "Operation not permitted");
    ASSERT_EQ(::fcntl(terminal, F_SETFL, O_NONBLOCK), 0);
    char typed[64];
    const ssize_t count = ::read(terminal, typed, sizeof typed);
    const int read_error = errno;
    EXPECT_EQ(count, -1) << std::string(typed,
                                        static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    EXPECT_EQ(read_error, EAGAIN);
    ::close(terminal);
    ::close(controller);
}

// A child that waits for a signal, started unconfined or in a sandbox; it reports once its
// input ends.
struct Catcher {
    Child child;
    PipeEnd input;
    PipeEnd output;
    std::string pid;

    explicit Catcher(const std::shared_ptr<Sandbox>& sandbox) : child(start(sandbox)) {
        input = *child.take_stdin();
        output = *child.take_stdout();
        std::string line;
        char byte = 0;
        while (output.read(std::span(&byte, 1)) == 1 && byte != '\n') {
            line += byte;
        }
        EXPECT_EQ(line.substr(0, 6), "ready ");
        pid = line.substr(6);
    }

    std::string report() {
        input.close();
        std::string text = output.read_to_end();
        child.wait();
        return text;
    }

  private:
    static Child start(const std::shared_ptr<Sandbox>& sandbox) {
        Command command(PLATFORM_TEST_CHILD);
        command.arg("catch").arg(std::to_string(SIGWINCH));
        command.stdin_mode(Stdio::piped).stdout_mode(Stdio::piped);
        if (sandbox) {
            command.confine(sandbox);
        }
        return Child::spawn(command);
    }
};

int signals_here = 0;

void count_signal(int) {
    ++signals_here;
}

// An abstract unix socket of this process's, listening.
struct AbstractServer {
    std::string name = "confinement-test-" + std::to_string(std::random_device{}());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    AbstractServer() {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    AbstractServer(const AbstractServer&) = delete;
    AbstractServer& operator=(const AbstractServer&) = delete;
    ~AbstractServer() { ::close(fd); }
};

// Signals (SIGWINCH, harmless to whatever else gets it) to this process, to a process of the
// user's and to every process, tracing this process, and a connection to an abstract socket
// outside the sandbox: each refused, nobody signalled. kill(-1) itself succeeds, having reached
// only the sandbox.
TEST_F(ConfinementTest, ReachesNoProcessOutsideItsSandbox) {
    if (!confinement_scopes_processes()) {
        GTEST_SKIP() << "the kernel does not scope signals and abstract sockets";
    }
    struct sigaction counting {};
    counting.sa_handler = count_signal;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGWINCH, &counting, &previous), 0);
    signals_here = 0;
    Catcher users(nullptr);
    const AbstractServer server;
    const std::string signal = std::to_string(SIGWINCH);
    struct Case {
        const char* attempt;
        std::vector<std::string> args;
        const char* expected;
    };
    // In namespaces of the sandbox's own, no process or abstract socket outside has a name.
    const char* const unseen = namespaces_held() ? "No such process" : "Operation not permitted";
    const Case cases[] = {
        {"signal this process", {"kill", std::to_string(::getpid()), signal}, unseen},
        {"trace this process", {"trace", std::to_string(::getpid())}, unseen},
        {"signal a process of the user's", {"kill", users.pid, signal}, unseen},
        // In a process namespace the only other process is its init, which kill(-1) spares.
        {"signal every process",
         {"kill", "-1", signal},
         namespaces_held() ? "No such process" : "ok"},
        {"connect to an abstract socket",
         {"connect", server.name},
         namespaces_held() ? "Connection refused" : "Operation not permitted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attempt);
        EXPECT_EQ(run_in(sandbox(), c.args), c.expected);
    }
    EXPECT_EQ(users.report(), "missed");
    EXPECT_EQ(signals_here, 0);
    ::sigaction(SIGWINCH, &previous, nullptr);
}

// The children of one sandbox reach each other, as a tool that ends a process an earlier run of
// its case started; a child of another sandbox does not (in namespaces of its own, the pid it is
// given names another process, or none).
TEST_F(ConfinementTest, ChildrenOfOneSandboxReachEachOther) {
    if (!confinement_scopes_processes()) {
        GTEST_SKIP() << "the kernel does not scope signals";
    }
    const std::shared_ptr<Sandbox> shared = sandbox();
    Catcher aimed_at_from_outside(shared);
    Catcher aimed_at_from_inside(shared);
    const std::string signal = std::to_string(SIGWINCH);
    run_in(sandbox(), {"kill", aimed_at_from_outside.pid, signal});
    EXPECT_EQ(run_in(shared, {"kill", aimed_at_from_inside.pid, signal}), "ok");
    EXPECT_EQ(aimed_at_from_outside.report(), "missed");
    EXPECT_EQ(aimed_at_from_inside.report(), "caught");
}

// A child may stop or kill the keeper of its sandbox (kill(-1) reaches it): the next start in that
// sandbox fails, within a bounded time and saying why, and so does every later one.
TEST_F(ConfinementTest, AKeeperThatIsGoneOrStoppedFailsTheStart) {
    if (!confinement_scopes_processes()) {
        GTEST_SKIP() << "kill(-1) would reach every process of the user's";
    }
    if (namespaces_held()) {
        GTEST_SKIP() << "the keeper lies outside its children's process namespace";
    }
    struct Case {
        int signal;
        const char* expected;
    };
    const Case cases[] = {
        {SIGKILL, "the sandbox's keeper process has ended: Broken pipe (os error 32)"},
        {SIGSTOP,
         "the sandbox's keeper process did not answer within 10 s: Connection timed out "
         "(os error 110)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        const std::shared_ptr<Sandbox> shared = sandbox();
        EXPECT_EQ(run_in(shared, {"kill", "-1", std::to_string(c.signal)}), "ok");
        for (int start = 0; start < 2; ++start) {
            Command command(PLATFORM_TEST_CHILD);
            command.arg("pid").confine(shared);
            try {
                run(command);
                ADD_FAILURE() << "started";
            } catch (const std::system_error& error) {
                EXPECT_EQ(std::string(error.what()), c.expected);
            }
        }
    }
}

// In a process namespace of the sandbox's own, the keeper is out of its children's reach: kill(-1)
// reaches nobody, and the sandbox goes on.
TEST_F(ConfinementTest, AKeeperInNamespacesIsOutOfItsChildrensReach) {
    if (!namespaces_held()) {
        GTEST_SKIP() << "no namespaces here: " << *namespaces_missing();
    }
    const std::shared_ptr<Sandbox> shared = sandbox();
    for (const int signal : {SIGSTOP, SIGKILL}) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(run_in(shared, {"kill", "-1", std::to_string(signal)}), "No such process");
        EXPECT_EQ(run_in(shared, {"print", "started"}), "started");
    }
}

// What a shell line prints, run to its end in `sandbox`.
std::string shell_in(const std::shared_ptr<Sandbox>& sandbox, const std::string& line) {
    Command command("/bin/sh");
    command.arg("-c").arg(line).confine(sandbox);
    const Output output = run(command);
    EXPECT_EQ(output.exit_code, 0) << output.stderr_bytes;
    return output.stdout_bytes;
}

// Run as root or not, a child holds no capability, nor can it get one back by executing a
// program (the shell, then grep, both executed after the keeper gave them up).
TEST_F(ConfinementTest, HoldsNoCapability) {
    EXPECT_EQ(shell_in(sandbox(), "grep -E '^Cap(Inh|Prm|Eff|Bnd|Amb)' /proc/self/status"),
              "CapInh:\t0000000000000000\nCapPrm:\t0000000000000000\nCapEff:\t0000000000000000\n"
              "CapBnd:\t0000000000000000\nCapAmb:\t0000000000000000\n");
}

// Limits, priorities and scheduling of a process other than the caller are refused, even of one
// of the same sandbox; the caller's own are its to set.
TEST_F(ConfinementTest, ControlsNoOtherProcess) {
    const std::shared_ptr<Sandbox> shared = sandbox();
    Catcher other(shared);
    struct Case {
        const char* control;
        std::string line;
        const char* expected;
    };
    const std::string pid = other.pid;
    const Case cases[] = {
        {"limit", "prlimit --pid " + pid + " --nofile=3:3", "refused"},
        {"priority", "renice -n 5 -p " + pid, "refused"},
        {"priority of the whole user", "renice -n 5 -u \"$(id -u)\"", "refused"},
        {"affinity", "taskset -p 1 " + pid, "refused"},
        {"scheduling", "chrt --idle -p 0 " + pid, "refused"},
        {"I/O priority", "ionice -c 3 -p " + pid, "refused"},
        {"own priority", "nice -n 5 true", "let through"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(shell_in(shared, c.line + " >/dev/null 2>&1 && echo let through || echo refused"),
                  std::string(c.expected) + "\n");
    }
    EXPECT_EQ(other.report(), "missed");
}

// Whatever the children left running, detached from them by a new session or a double fork, ends
// with the sandbox: the pipe it holds reaches its end once the sandbox is gone.
TEST_F(ConfinementTest, NothingOutlivesTheSandbox) {
    const char* const detachments[] = {
        "setsid sleep 30 &",
        "(sleep 30 &) &",
    };
    for (const char* const detachment : detachments) {
        SCOPED_TRACE(detachment);
        std::optional<PipeEnd> output;
        {
            Command command("/bin/sh");
            command.arg("-c").arg(std::string(detachment) + " echo started");
            command.stdout_mode(Stdio::piped).confine(sandbox());
            Child child = Child::spawn(command);
            output = child.take_stdout();
            EXPECT_EQ(child.wait(), 0);
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(output->read_to_end(), "started\n");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    }
}

// A start whose exec does not complete within the keeper's answer limit fails, and the child that
// the keeper made runs nothing, also once its exec could go on: here the program file is held by
// a lease, which holds every open of it until the lease is given up.
TEST_F(ConfinementTest, AStartThatDoesNotCompleteLeavesNothingRunning) {
    const fs::path program = inside() / "held-tool";
    fs::copy_file(PLATFORM_TEST_CHILD, program);
    const int held = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0) << std::strerror(errno);
    // The lease's holder hears of a break by a signal, SIGIO unless told otherwise, which would
    // end this process.
    ASSERT_EQ(::fcntl(held, F_SETSIG, SIGWINCH), 0) << std::strerror(errno);
    if (::fcntl(held, F_SETLEASE, F_WRLCK) != 0) {
        GTEST_SKIP() << "no lease on " << program << ": " << std::strerror(errno);
    }
    const fs::path ran = inside() / "ran";
    Command command(program);
    command.arg("file").arg("create").arg(ran.string()).confine(sandbox());
    try {
        run(command);
        ADD_FAILURE() << "started";
    } catch (const std::system_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "the sandbox's keeper process did not answer within 10 s: Connection timed out "
                  "(os error 110)");
    }
    ASSERT_EQ(::fcntl(held, F_SETLEASE, F_UNLCK), 0) << std::strerror(errno);
    ::close(held);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(fs::exists(ran));
}

void ignore_signal(int) {}

// A confined child gets the dispositions any child gets: what this process ignores stays ignored,
// except SIGPIPE, which it ignores for itself; handlers and the blocked mask are not passed on.
TEST_F(ConfinementTest, SignalDispositionsAreThoseOfAnyChild) {
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    struct sigaction handled {};
    handled.sa_handler = ignore_signal;
    struct sigaction previous_hup {};
    struct sigaction previous_usr1 {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignored, &previous_hup), 0);
    ASSERT_EQ(::sigaction(SIGUSR1, &handled, &previous_usr1), 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, nullptr), 0);
    const std::shared_ptr<Sandbox> shared = sandbox();
    const std::pair<int, const char*> cases[] = {
        {SIGPIPE, "default"}, {SIGHUP, "ignored"}, {SIGUSR1, "default"}, {SIGUSR2, "default"}};
    for (const auto& [signal, expected] : cases) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(run_in(shared, {"signal", std::to_string(signal)}), expected);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    ::sigaction(SIGUSR1, &previous_usr1, nullptr);
    ::sigaction(SIGHUP, &previous_hup, nullptr);
}

// A descriptor that this process got without close-on-exec, as from a caller that left one
// open, reaches no child, confined or not.
TEST_F(ConfinementTest, OnlyTheStandardStreamsReachAChild) {
    const int inherited = ::open((outside() / "open").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GT(inherited, 2) << std::strerror(errno);
    Command unconfined(PLATFORM_TEST_CHILD);
    unconfined.arg("fds");
    EXPECT_EQ(run(unconfined).stdout_bytes, "0 1 2");
    EXPECT_EQ(run_in(sandbox(), {"fds"}), "0 1 2");
    ::close(inherited);
}

// The restriction binds the child alone: this process still writes outside afterwards.
TEST_F(ConfinementTest, LeavesTheStartingProcessFree) {
    EXPECT_EQ(confined("create", outside() / "file", inside()), refused_change());
    write_text(outside() / "file", "written");
    EXPECT_EQ(read_text(outside() / "file"), "written");
}

// A directory that cannot be opened stops the start with an error naming it.
TEST_F(ConfinementTest, MissingWritableDirectoryIsAnErrorNamingIt) {
    const fs::path missing = outside() / "missing";
    Command command(PLATFORM_TEST_CHILD);
    command.arg("pid").confine(std::make_shared<Sandbox>(std::vector{missing}));
    try {
        run(command);
        FAIL() << "started";
    } catch (const std::system_error& error) {
        EXPECT_EQ(std::string(error.what()), "confining writes to " + missing.string() +
                                                 ": No such file or directory (os error 2)");
    }
}

// Landlock's first ABI refuses every rename or link between directories: confinement would break
// sound tools there, so it counts as unavailable.
TEST(LandlockShortfall, SaysWhyAKernelCannotConfine) {
    struct Case {
        int abi;
        int error;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {-1, ENOSYS, "kernel without Landlock"},
        {-1, EOPNOTSUPP, "kernel without Landlock"},
        {-1, EINVAL, "Landlock refused: Invalid argument (os error 22)"},
        {1, 0, "the kernel's Landlock cannot rename between directories (ABI 1)"},
        {2, 0, std::nullopt},
        {7, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.abi);
        EXPECT_EQ(landlock_shortfall(c.abi, c.error), c.expected);
    }
}

}  // namespace
}  // namespace platform
