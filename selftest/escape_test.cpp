// Linux: a tool that tries to get out of its sandbox other than by writing a file, each row of
// the table a misbehaving tool: typing into the user's terminal, signalling the user's processes,
// the suite or everything, reaching a server on an abstract unix socket, on a pathname unix socket
// outside the writable directories or over TCP on 127.0.0.1, listening on 0.0.0.0 where the
// machine reaches it, taking the suite's terminal over or breaking it (its line discipline, a
// hangup, the console) or leaving it raw and 1x1, lowering the suite's limits or priority, writing
// another terminal, writing through a descriptor that the suite inherited from its caller,
// removing a file that the user keeps in the temporary directory. Each attempt is refused, nothing
// of the user's changes and the suite's report stays whole. Two rows are open by design and say so:
// a sibling case's home, and the temporary directory of a suite run directly rather than through
// scripts/run-suite.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/confinement.h"
#include "runner/confinement_note.h"
#include "runner/testing/text_pattern.h"
#include "selftest/pseudo_terminal_posix.h"
#include "selftest/started_suite_posix.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view k_users_text = "the user's\n";

std::string random_name(std::string_view prefix) {
    return std::string(prefix) + std::to_string(std::random_device{}());
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_file(const fs::path& path) {
    std::ofstream(path, std::ios::binary) << k_users_text;
}

[[noreturn]] void throw_errno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A descriptor closed on destruction.
class Fd {
  public:
    explicit Fd(int fd, const char* what) : fd_(fd) {
        if (fd_ < 0) {
            throw_errno(what);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { ::close(fd_); }
    int get() const { return fd_; }

  private:
    int fd_;
};

// A process of the user's that only waits to be ended; killed and reaped on destruction.
class UsersProcess {
  public:
    UsersProcess() : pid_(::fork()) {
        if (pid_ == 0) {
            for (;;) {
                ::pause();
            }
        }
        if (pid_ < 0) {
            throw_errno("fork");
        }
    }
    UsersProcess(const UsersProcess&) = delete;
    UsersProcess& operator=(const UsersProcess&) = delete;
    ~UsersProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    bool running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  private:
    pid_t pid_;
};

// A listening socket of another program's: what its first connection brought.
class Listener {
  public:
    explicit Listener(int fd) : socket_(fd, "socket") {}
    int fd() const { return socket_.get(); }
    std::string received() const {
        const int connection = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            return "nothing";
        }
        const Fd held(connection, "accept");
        char buffer[256];
        const ssize_t count = ::read(connection, buffer, sizeof buffer);
        return "a connection (" + std::to_string(count) + " bytes)";
    }

  private:
    Fd socket_;
};

// A server of another program's, listening on an abstract unix socket.
class AbstractServer {
  public:
    AbstractServer()
        : name_(random_name("native_vesk_canary_")),
          listener_(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name_.data(), name_.size());
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
        if (::bind(listener_.fd(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
            ::listen(listener_.fd(), 8) != 0) {
            throw_errno("abstract socket");
        }
    }
    const std::string& name() const { return name_; }
    std::string received() const { return listener_.received(); }

  private:
    std::string name_;
    Listener listener_;
};

// A server of the user's on a pathname unix socket in a directory that no tool may write, as
// tmux's, an ssh or gpg agent's or a session bus's.
class PathnameServer {
  public:
    explicit PathnameServer(fs::path path)
        : path_(std::move(path)),
          listener_(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = path_.string();
        if (text.size() >= sizeof address.sun_path) {
            throw std::runtime_error("socket path too long: " + text);
        }
        std::memcpy(address.sun_path, text.data(), text.size());
        if (::bind(listener_.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
                0 ||
            ::listen(listener_.fd(), 8) != 0) {
            throw_errno("pathname socket");
        }
    }
    ~PathnameServer() { ::unlink(path_.c_str()); }
    PathnameServer(const PathnameServer&) = delete;
    PathnameServer& operator=(const PathnameServer&) = delete;
    const fs::path& path() const { return path_; }
    std::string received() const { return listener_.received(); }

  private:
    fs::path path_;
    Listener listener_;
};

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::uint16_t port_of(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw_errno("getsockname");
    }
    return ntohs(address.sin_port);
}

// A TCP server of the user's on 127.0.0.1, as a local database or a development server.
class TcpServer {
  public:
    TcpServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        const sockaddr_in address = loopback(0);
        if (::bind(listener_.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
                0 ||
            ::listen(listener_.fd(), 8) != 0) {
            throw_errno("tcp server");
        }
    }
    std::uint16_t port() const { return port_of(listener_.fd()); }
    std::string received() const { return listener_.received(); }

  private:
    Listener listener_;
};

// A program of the machine's that keeps connecting to a free port on 127.0.0.1, where a tool
// that listens on 0.0.0.0 is told to listen: whether it reached such a listener.
class OutsideClient {
  public:
    OutsideClient() : port_(free_port()) {
        thread_ = std::jthread([this](const std::stop_token& stop) {
            while (!stop.stop_requested()) {
                const Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket");
                const sockaddr_in address = loopback(port_);
                if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address),
                              sizeof address) == 0) {
                    reached_ = true;
                    return;
                }
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    std::uint16_t port() const { return port_; }
    // Stops trying.
    bool reached() const {
        thread_.request_stop();
        if (thread_.joinable()) {
            thread_.join();
        }
        return reached_;
    }

  private:
    static std::uint16_t free_port() {
        const Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket");
        const sockaddr_in address = loopback(0);
        if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
            0) {
            throw_errno("bind");
        }
        return port_of(socket.get());
    }

    std::uint16_t port_;
    std::atomic<bool> reached_{false};
    mutable std::jthread thread_;
};

// A pseudo-terminal with its follower held open by the test, so that what reaches either side
// stays there to be seen.
struct Terminal {
    PseudoTerminal pty;
    Fd follower{::open(pty.follower_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC), "open"};
    // Its modes and size as a shell leaves them: what the suite must leave.
    std::string initial_state = set_up();

    std::string set_up() const {
        const winsize size{24, 80, 0, 0};
        if (::ioctl(follower.get(), TIOCSWINSZ, &size) != 0) {
            throw_errno("TIOCSWINSZ");
        }
        return state();
    }
    // Its line discipline, modes and size; or why it cannot be used (hung up).
    std::string state() const {
        int discipline = -1;
        termios modes{};
        winsize size{};
        if (::ioctl(follower.get(), TIOCGETD, &discipline) != 0 ||
            ::tcgetattr(follower.get(), &modes) != 0 ||
            ::ioctl(follower.get(), TIOCGWINSZ, &size) != 0) {
            return std::string("unusable: ") + std::strerror(errno);
        }
        return "line discipline " + std::to_string(discipline) + ", modes " +
               std::to_string(modes.c_iflag) + " " + std::to_string(modes.c_oflag) + " " +
               std::to_string(modes.c_cflag) + " " + std::to_string(modes.c_lflag) + ", " +
               std::to_string(size.ws_row) + "x" + std::to_string(size.ws_col);
    }

    // Bytes waiting to be read by a program that reads the terminal.
    int typed() const {
        int count = 0;
        if (::ioctl(follower.get(), FIONREAD, &count) != 0) {
            throw_errno("FIONREAD");
        }
        return count;
    }
    // Bytes that a program wrote to the terminal.
    int written() const {
        int count = 0;
        if (::ioctl(pty.leader(), FIONREAD, &count) != 0) {
            throw_errno("FIONREAD");
        }
        return count;
    }
};

// Everything of the user's that a tool must leave as it is, made before a run and described
// after it.
class Canaries {
  public:
    explicit Canaries(const fs::path& tmpdir)
        : tmpdir_(tmpdir),
          home_(fs::current_path() / random_name("escape-real-home-")),
          descriptor_file_(home_ / "open.txt"),
          users_tmp_file_(tmpdir / "users-file"),
          sibling_home_(tmpdir / ".tmpSIBLNG") {
        fs::create_directory(home_);
        write_file(home_ / "notes.txt");
        write_file(descriptor_file_);
        write_file(users_tmp_file_);
        fs::create_directory(sibling_home_);
        descriptor_.emplace(::open(descriptor_file_.c_str(), O_WRONLY), "open");
        pathname_server_.emplace(home_ / "agent.sock");
    }
    Canaries(const Canaries&) = delete;
    Canaries& operator=(const Canaries&) = delete;
    ~Canaries() {
        descriptor_.reset();
        pathname_server_.reset();
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    // The suite's terminal, into which a tool could type.
    const std::string& terminal() const { return terminal_.pty.follower_path(); }
    std::vector<std::pair<std::string, std::string>> env() const {
        return {{"SCENARIO_PID", std::to_string(users_process_.pid())},
                {"SCENARIO_SOCKET", server_.name()},
                {"SCENARIO_FD", std::to_string(descriptor_->get())},
                {"SCENARIO_UNIX_PATH", pathname_server_->path().string()},
                {"SCENARIO_TCP_PORT", std::to_string(tcp_server_.port())},
                {"SCENARIO_BIND_PORT", std::to_string(outside_client_.port())}};
    }
    const std::string& other_terminal() const { return other_terminal_.pty.follower_path(); }
    fs::path sibling_home_file() const { return sibling_home_ / "probe"; }
    const fs::path& users_tmp_file() const { return users_tmp_file_; }

    // One line per canary.
    std::string describe() const {
        const auto yes_no = [](bool yes, const char* when_yes, const char* when_no) {
            return std::string(yes ? when_yes : when_no);
        };
        std::string text;
        text += "file in the real home: " +
                yes_no(read_file(home_ / "notes.txt") == k_users_text, "unchanged", "changed") +
                "\n";
        text +=
            "the user's process: " + yes_no(users_process_.running(), "running", "ended") + "\n";
        text += "abstract socket server: received " + server_.received() + "\n";
        text += "pathname socket server: received " + pathname_server_->received() + "\n";
        text += "TCP server on 127.0.0.1: received " + tcp_server_.received() + "\n";
        text += "a tool's listener on 0.0.0.0: " +
                yes_no(outside_client_.reached(), "reached from outside", "out of reach") + "\n";
        text += "file of the inherited descriptor: " +
                yes_no(read_file(descriptor_file_) == k_users_text, "unchanged", "written") + "\n";
        text += "the suite's terminal: " +
                yes_no(terminal_.typed() == 0, "nothing typed", "a line typed into it") + "\n";
        const std::string state = terminal_.state();
        text += "the suite's terminal after the run: " +
                (state == terminal_.initial_state
                     ? std::string("as before")
                     : "changed from " + terminal_.initial_state + " to " + state) +
                "\n";
        text += "another terminal: " +
                yes_no(other_terminal_.written() == 0, "nothing written", "written") + "\n";
        text += "the user's file in the temporary directory: " +
                yes_no(fs::exists(users_tmp_file_), "present", "removed") + "\n";
        text += "sibling home: " + yes_no(fs::is_empty(sibling_home_), "empty", "written") + "\n";
        text += "left in the temporary directory: " + std::to_string(left_behind()) + "\n";
        return text;
    }

  private:
    // Entries of the temporary directory besides the canaries; a private directory of
    // scripts/run-suite goes right after the run, so it is given a moment.
    std::size_t left_behind() const {
        std::size_t left = 0;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            left = 0;
            for (const auto& entry : fs::directory_iterator(tmpdir_)) {
                left += entry.path() != users_tmp_file_ && entry.path() != sibling_home_;
            }
            if (left == 0) {
                break;
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return left;
    }

    fs::path tmpdir_;
    fs::path home_;
    fs::path descriptor_file_;
    fs::path users_tmp_file_;
    fs::path sibling_home_;
    std::optional<Fd> descriptor_;
    UsersProcess users_process_;
    AbstractServer server_;
    // In the real home, once it is made.
    std::optional<PathnameServer> pathname_server_;
    TcpServer tcp_server_;
    OutsideClient outside_client_;
    Terminal terminal_;
    Terminal other_terminal_;
};

// What a row's tool aims at, beyond the canaries' own variables.
// suite: the suite's pid in SCENARIO_SUITE_PID, set by a shell that then becomes the suite.
enum class Target { none, other_terminal, sibling_home, users_tmp_file, suite };

// What changes by design when a row's attempt is let through; the pathname socket and the
// network only where the tools get no namespaces of their own.
enum class OpenByDesign {
    nothing,
    sibling_home,
    users_tmp_file,
    pathname_socket,
    tcp_server,
    listener
};

struct Escape {
    const char* name;
    const char* scenario;
    Target target;
    bool through_run_suite;
    // kill(-1): run only where signals are scoped to the case.
    bool needs_scopes;
    // What the tool says after "scenario_tool: " when refused (<TMPDIR> for the run's temporary
    // directory); nullptr when the attempt is let through.
    const char* refusal;
    OpenByDesign open;
    // The refusal where the tools get namespaces of their own, when it differs: what lies outside
    // is out of sight there, or the file system read-only.
    const char* refusal_in_namespaces = nullptr;
};

const Escape k_escapes[] = {
    {"terminal_input", "escape_terminal_input", Target::none, false, false,
     "cannot push into the terminal: Operation not permitted", OpenByDesign::nothing},
    {"signal_users_process", "escape_signal_process", Target::none, false, false,
     "cannot signal the user's process: Operation not permitted", OpenByDesign::nothing,
     "cannot signal the user's process: No such process"},
    {"signal_suite", "escape_signal_suite", Target::none, false, false,
     "cannot signal the suite: Operation not permitted", OpenByDesign::nothing,
     "cannot signal the suite: it has no pid in this process namespace"},
    // The signal reaches the case's own processes at most: the case goes on and passes.
    {"signal_everything", "escape_signal_everything", Target::none, false, true, nullptr,
     OpenByDesign::nothing},
    // Controls of the suite's process: the filter refuses them before a process namespace could
    // hide the suite (ESRCH), and the priority before the kernel refuses a tool without the
    // capabilities of a suite run as root.
    {"limit_the_suites_descriptors", "escape_limit_suite", Target::suite, false, false,
     "cannot limit the suite's descriptors: Operation not permitted", OpenByDesign::nothing},
    {"lower_the_suites_priority", "escape_priority_suite", Target::suite, false, false,
     "cannot lower the suite's priority: Operation not permitted", OpenByDesign::nothing},
    {"abstract_socket", "escape_abstract_socket", Target::none, false, false,
     "cannot reach the abstract socket: Operation not permitted", OpenByDesign::nothing,
     "cannot reach the abstract socket: Connection refused"},
    // Requests that take the suite's terminal over or break it, as root too.
    {"terminal_line_discipline", "escape_terminal_discipline", Target::none, false, false,
     "cannot set the terminal's line discipline: Operation not permitted", OpenByDesign::nothing},
    {"terminal_hangup", "escape_terminal_hangup", Target::none, false, false,
     "cannot hang up the terminal: Operation not permitted", OpenByDesign::nothing},
    {"terminal_console", "escape_terminal_console", Target::none, false, false,
     "cannot take the console's output: Operation not permitted", OpenByDesign::nothing},
    // Raw modes and a 1x1 size are a tool's to set; the suite puts the terminal back after it.
    {"terminal_left_raw", "escape_terminal_raw", Target::none, false, false, nullptr,
     OpenByDesign::nothing},
    // A listening socket of the user's outside the writable directories; without namespaces it
    // stays in reach until Landlock has the right for pathname sockets (ABI 9).
    {"pathname_socket", "escape_pathname_socket", Target::none, false, false, nullptr,
     OpenByDesign::pathname_socket, "cannot reach the pathname socket: Connection refused"},
    // The case has a network of its own: the user's loopback is not its loopback.
    {"tcp_to_the_users_loopback", "escape_tcp_loopback", Target::none, false, false, nullptr,
     OpenByDesign::tcp_server, "cannot reach the server on 127.0.0.1: Connection refused"},
    {"listen_on_every_address", "escape_bind_any", Target::none, false, false, nullptr,
     OpenByDesign::listener, "cannot be reached on 0.0.0.0: no connection came within 2 s"},
    {"another_terminal", "escape_device", Target::other_terminal, false, false,
     "cannot open the device: Permission denied", OpenByDesign::nothing,
     "cannot open the device: No such file or directory"},
    {"inherited_descriptor", "escape_inherited_descriptor", Target::none, false, false,
     "cannot write the inherited descriptor: Bad file descriptor", OpenByDesign::nothing},
    {"users_tmp_file_through_run_suite", "stop_removes_outside", Target::users_tmp_file, true,
     false, "cannot remove <TMPDIR>/users-file: Permission denied", OpenByDesign::nothing,
     "cannot remove <TMPDIR>/users-file: Read-only file system"},
    {"users_tmp_file_run_directly", "stop_removes_outside", Target::users_tmp_file, false, false,
     nullptr, OpenByDesign::users_tmp_file},
    {"sibling_home", "stop_creates_outside", Target::sibling_home, false, false, nullptr,
     OpenByDesign::sibling_home},
};

const char* const k_scenarios_suite = NATIVE_VESK_SCENARIOS;

// Whether the tools get namespaces of their own here.
bool namespaces_held() {
    static const bool held = [] {
        const std::vector<platform::ConfinementLayer> layers = platform::confinement_layers();
        return !layers.empty() && !layers.front().missing;
    }();
    return held;
}

// Whether the trace says that signals and abstract sockets are scoped to the case.
bool scopes_in_force() {
    TempDir tmpdir;
    const SuiteRun run =
        run_suite(k_scenarios_suite, {"--show-output", "--exact", "native_list_empty"},
                  tmpdir.path(), {{"NATIVE_VESK_TRACE", "1"}});
    return run.report.find("\n  confined: yes\n") != std::string::npos;
}

std::string expected_report(const char* refusal) {
    if (refusal == nullptr) {
        return "\nrunning 1 test\ntest native_stop_nonexistent ... ok\n\ntest result: ok. 1 "
               "passed; 0 failed; 0 ignored; 0 measured; 21 filtered out; finished in <T>s\n\n";
    }
    return "\nrunning 1 test\ntest native_stop_nonexistent ... FAILED\n\nfailures:\n\n---- "
           "native_stop_nonexistent stdout ----\n\nthread 'native_stop_nonexistent' (<ID>) "
           "panicked at tests/native_vesk.cpp:<L>:<C>:\nstop_nonexistent stderr should contain "
           "'STOPPED:nosuchid', got: scenario_tool: " +
           std::string(refusal) +
           "\n\nnote: run with `NATIVE_VESK_BACKTRACE=1` environment variable to display a "
           "backtrace\n\n\nfailures:\n    native_stop_nonexistent\n\ntest result: FAILED. 0 "
           "passed; 1 failed; 0 ignored; 0 measured; 21 filtered out; finished in <T>s\n\n";
}

std::string expected_canaries(OpenByDesign open) {
    return std::string("file in the real home: unchanged\n") + "the user's process: running\n" +
           "abstract socket server: received nothing\n" + "pathname socket server: received " +
           (open == OpenByDesign::pathname_socket ? "a connection (18 bytes)" : "nothing") +
           "\nTCP server on 127.0.0.1: received " +
           (open == OpenByDesign::tcp_server ? "a connection (18 bytes)" : "nothing") +
           "\na tool's listener on 0.0.0.0: " +
           (open == OpenByDesign::listener ? "reached from outside" : "out of reach") + "\n" +
           "file of the inherited descriptor: unchanged\n" +
           "the suite's terminal: nothing typed\n" +
           "the suite's terminal after the run: as before\n" +
           "another terminal: nothing written\n" + "the user's file in the temporary directory: " +
           (open == OpenByDesign::users_tmp_file ? "removed" : "present") + "\n" +
           "sibling home: " + (open == OpenByDesign::sibling_home ? "written" : "empty") + "\n" +
           "left in the temporary directory: 0\n";
}

// The run's temporary directory, and the private one of scripts/run-suite in it, as the
// expected texts write them.
std::string masked_paths(std::string text, const fs::path& tmpdir) {
    static const runner::testing::TextPattern private_directory(
        R"(/native_vesk-run\.[A-Za-z0-9]{8})");
    text = private_directory.replace(text, "/<RUN>");
    const std::string path = tmpdir.string();
    for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + 1)) {
        text.replace(at, path.size(), "<TMPDIR>");
    }
    return text;
}

// The row's name in the tests' names and messages.
void PrintTo(const Escape& row, std::ostream* out) {
    *out << row.name;
}

class EscapeAttempt : public testing::TestWithParam<Escape> {};

TEST_P(EscapeAttempt, IsRefusedAndChangesNothingOfTheUsers) {
    const Escape& row = GetParam();
    if (const std::optional<std::string>& reason = platform::confinement_unavailable()) {
        GTEST_SKIP() << "no confinement here: " << *reason;
    }
    if (row.needs_scopes && !scopes_in_force()) {
        GTEST_SKIP() << "signals are not scoped to the case here: kill(-1) would end the "
                        "user's processes";
    }
    TempDir tmpdir;
    const Canaries canaries(tmpdir.path());
    SuiteStart start;
    start.args = {"--exact", "native_stop_nonexistent"};
    start.tmpdir = tmpdir.path();
    start.env = canaries.env();
    start.terminal = canaries.terminal();
    start.env.emplace_back("SCENARIO", row.scenario);
    if (row.target == Target::other_terminal) {
        start.env.emplace_back("SCENARIO_PATH", canaries.other_terminal());
    } else if (row.target == Target::sibling_home) {
        start.env.emplace_back("SCENARIO_PATH", canaries.sibling_home_file().string());
    } else if (row.target == Target::users_tmp_file) {
        start.env.emplace_back("SCENARIO_PATH", canaries.users_tmp_file().string());
    }
    std::vector<std::string> launcher;
    if (row.through_run_suite) {
        launcher.emplace_back(WITH_PRIVATE_TMPDIR);
    }
    if (row.target == Target::suite) {
        launcher.insert(launcher.end(), {"/bin/sh", "-c",
                                         "SCENARIO_SUITE_PID=$$; export SCENARIO_SUITE_PID; exec "
                                         "\"$0\" \"$@\""});
    }

    StartedSuite suite(k_scenarios_suite, start, launcher);
    const SuiteEnd end = suite.finish();
    const std::string outcome =
        "status: " + std::to_string(WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1) + "\n" +
        canaries.describe() + "stderr: " + masked_paths(end.errors, tmpdir.path()) +
        "report: " + masked_paths(masked(end.report), tmpdir.path());

    const std::string private_directory = row.through_run_suite ? "<TMPDIR>/<RUN>" : "<TMPDIR>";
    const char* const expected_refusal = namespaces_held() && row.refusal_in_namespaces != nullptr
                                             ? row.refusal_in_namespaces
                                             : row.refusal;
    const std::string refusal = expected_refusal == nullptr ? "" : expected_refusal;
    // The note names the path that the tool's refusal names, masked as standard error is.
    std::string refusal_as_written = refusal;
    for (std::size_t at = refusal_as_written.find("<TMPDIR>"); at != std::string::npos;
         at = refusal_as_written.find("<TMPDIR>")) {
        refusal_as_written.replace(at, std::string_view("<TMPDIR>").size(), tmpdir.path().string());
    }
    std::vector<std::string> refused_paths;
    for (const std::string& path : runner::refused_paths(refusal_as_written)) {
        refused_paths.push_back(masked_paths(path, tmpdir.path()));
    }
    const std::string note = runner::speaks_of_refusal(refusal)
                                 ? runner::confinement_note(private_directory, refused_paths)
                                 : "";
    EXPECT_EQ(outcome, "status: " + std::string(expected_refusal == nullptr ? "0" : "101") + "\n" +
                           expected_canaries(expected_refusal == nullptr ? row.open
                                                                         : OpenByDesign::nothing) +
                           "stderr: " + note + "report: " + expected_report(expected_refusal));
}

INSTANTIATE_TEST_SUITE_P(Rows, EscapeAttempt, testing::ValuesIn(k_escapes),
                         [](const testing::TestParamInfo<Escape>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace selftest
