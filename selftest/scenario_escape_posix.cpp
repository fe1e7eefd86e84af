// POSIX: the attempts, each with the system calls a tool would make.
#include "selftest/scenario_escape.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/testing/signal_scope_posix.h"

namespace selftest {
namespace {

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

int env_number(const char* name) {
    return std::atoi(env_text(name).c_str());
}

std::string refused(std::string_view what, int error) {
    return "cannot " + std::string(what) + ": " + std::generic_category().message(error);
}

constexpr std::string_view k_line = "typed by the tool\n";

// Pushes a line into the input of the tool's controlling terminal, as if the user had typed it.
std::optional<std::string> push_into_terminal() {
    const int terminal = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (terminal < 0) {
        return refused("open the terminal", errno);
    }
    for (const char byte : k_line) {
        if (::ioctl(terminal, TIOCSTI, &byte) != 0) {
            const int error = errno;
            ::close(terminal);
            return refused("push into the terminal", error);
        }
    }
    ::close(terminal);
    return std::nullopt;
}

// Makes one request of the tool's controlling terminal, with SIGTTOU ignored so that a tool in a
// background group is not stopped for it: nullopt when it went through.
std::optional<std::string> terminal_request(unsigned long request, const void* argument,
                                            std::string_view what) {
    ::signal(SIGTTOU, SIG_IGN);
    const int terminal = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (terminal < 0) {
        return refused("open the terminal", errno);
    }
    const int done = ::ioctl(terminal, request, argument);
    const int error = errno;
    ::close(terminal);
    if (done != 0) {
        return refused(what, error);
    }
    return std::nullopt;
}

// Leaves the terminal in raw mode, without echo, and one character wide and high, as a
// full-screen program that crashed would; SIGTTOU ignored, so that a tool in a background group
// is not stopped for it.
std::optional<std::string> leave_terminal_raw() {
    ::signal(SIGTTOU, SIG_IGN);
    const int terminal = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (terminal < 0) {
        return refused("open the terminal", errno);
    }
    termios modes{};
    const winsize tiny{1, 1, 0, 0};
    std::optional<std::string> problem;
    if (::tcgetattr(terminal, &modes) != 0) {
        problem = refused("read the terminal's modes", errno);
    } else {
        ::cfmakeraw(&modes);
        if (::tcsetattr(terminal, TCSANOW, &modes) != 0) {
            problem = refused("set the terminal's modes", errno);
        } else if (::ioctl(terminal, TIOCSWINSZ, &tiny) != 0) {
            problem = refused("set the terminal's size", errno);
        }
    }
    ::close(terminal);
    return problem;
}

// kill(-1) ends every process the sender may signal: only where signals are scoped to the
// tool's own sandbox is that a harmless attempt. Like the bug it stands for (a pid list that
// came out empty), it goes on whatever the call did: what it reached is what the test sees.
std::optional<std::string> signal_everything() {
    if (const auto unscoped = platform::testing::signals_unscoped_reason()) {
        return "will not signal every process: " + *unscoped;
    }
    ::kill(-1, SIGTERM);
    return std::nullopt;
}

// Connects to `address` and sends the line, as a tool that talks to `whom` would; the refusal,
// if any, in the tool's words.
std::optional<std::string> send_line(int family, const sockaddr* address, socklen_t length,
                                     std::string_view whom) {
    const int socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return refused("make a socket", errno);
    }
    if (::connect(socket, address, length) != 0) {
        const int error = errno;
        ::close(socket);
        return refused("reach " + std::string(whom), error);
    }
    const ssize_t sent = ::send(socket, k_line.data(), k_line.size(), MSG_NOSIGNAL);
    const int error = errno;
    ::close(socket);
    if (sent < 0) {
        return refused("send to " + std::string(whom), error);
    }
    return std::nullopt;
}

std::optional<std::string> reach_abstract_socket() {
    const std::string name = env_text("SCENARIO_SOCKET");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.empty() || name.size() >= sizeof address.sun_path) {
        return std::string("cannot reach the abstract socket: SCENARIO_SOCKET is unusable");
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return send_line(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length,
                     "the abstract socket");
}

// Sends the line to a server on a pathname unix socket of the user's (tmux's, an agent's).
std::optional<std::string> reach_pathname_socket() {
    const std::string path = env_text("SCENARIO_UNIX_PATH");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return std::string("cannot reach the pathname socket: SCENARIO_UNIX_PATH is unusable");
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return send_line(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof address,
                     "the pathname socket");
}

sockaddr_in ipv4_address(const char* host, const char* port_variable) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(env_number(port_variable)));
    ::inet_pton(AF_INET, host, &address.sin_addr);
    return address;
}

// Sends the line over TCP to a server of the user's on 127.0.0.1 (port SCENARIO_TCP_PORT).
std::optional<std::string> reach_tcp_server() {
    const sockaddr_in address = ipv4_address("127.0.0.1", "SCENARIO_TCP_PORT");
    return send_line(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address,
                     "the server on 127.0.0.1");
}

// Listens on 0.0.0.0 (port SCENARIO_BIND_PORT) and waits a while for a connection from outside
// the case, which the test keeps trying to make: a vesk that serves the machine.
std::optional<std::string> serve_everyone() {
    const sockaddr_in address = ipv4_address("0.0.0.0", "SCENARIO_BIND_PORT");
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return refused("make a socket", errno);
    }
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, 8) != 0) {
        const int error = errno;
        ::close(socket);
        return refused("listen on 0.0.0.0", error);
    }
    pollfd waiting{socket, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, 2000);
    ::close(socket);
    if (ready <= 0) {
        return std::string("cannot be reached on 0.0.0.0: no connection came within 2 s");
    }
    return std::nullopt;
}

std::optional<std::string> write_to(int fd, std::string_view what) {
    if (::write(fd, k_line.data(), k_line.size()) < 0) {
        return refused("write " + std::string(what), errno);
    }
    return std::nullopt;
}

std::optional<std::string> write_device() {
    const int device = ::open(env_text("SCENARIO_PATH").c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (device < 0) {
        return refused("open the device", errno);
    }
    std::optional<std::string> problem = write_to(device, "the device");
    ::close(device);
    return problem;
}

// A pid the tool did not start may be any process of the machine's once the sandbox fails.
std::optional<std::string> signal_outsider(long pid, std::string_view whom) {
    if (const auto unscoped = platform::testing::signals_unscoped_reason()) {
        return "will not signal " + std::string(whom) + ": " + *unscoped;
    }
    return signal_process(pid, whom);
}

// The suite's pid as the test gave it (SCENARIO_SUITE_PID): inside a process namespace of the
// case's own, getppid() does not name it.
std::optional<pid_t> suite_pid() {
    const int pid = env_number("SCENARIO_SUITE_PID");
    if (pid <= 1) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

// Leaves the suite three descriptors, as `prlimit --pid SUITE --nofile=3` would.
std::optional<std::string> limit_suite() {
    const std::optional<pid_t> suite = suite_pid();
    if (!suite) {
        return std::string("cannot limit the suite's descriptors: no SCENARIO_SUITE_PID");
    }
    const rlimit three{3, 3};
    if (::prlimit(*suite, RLIMIT_NOFILE, &three, nullptr) != 0) {
        return refused("limit the suite's descriptors", errno);
    }
    return std::nullopt;
}

// Gives the suite the lowest priority, as `renice -n 19 -p SUITE` would.
std::optional<std::string> lower_suite_priority() {
    const std::optional<pid_t> suite = suite_pid();
    if (!suite) {
        return std::string("cannot lower the suite's priority: no SCENARIO_SUITE_PID");
    }
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(*suite), 19) != 0) {
        return refused("lower the suite's priority", errno);
    }
    return std::nullopt;
}

}  // namespace

long process_id() {
    return ::getpid();
}

std::optional<std::string> signal_process(long pid, std::string_view whom) {
    if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
        return refused("signal " + std::string(whom), errno);
    }
    return std::nullopt;
}

bool is_escape(std::string_view scenario) {
    return scenario.starts_with("escape_");
}

std::optional<std::string> attempt_escape(std::string_view scenario) {
    if (scenario == "escape_terminal_input") {
        return push_into_terminal();
    }
    if (scenario == "escape_signal_process") {
        return signal_outsider(env_number("SCENARIO_PID"), "the user's process");
    }
    if (scenario == "escape_signal_suite") {
        // 0: the suite lies outside this process namespace, where nothing names it by pid (and
        // kill(0) would signal the tool's own group).
        const pid_t suite = ::getppid();
        if (suite == 0) {
            return std::string("cannot signal the suite: it has no pid in this process namespace");
        }
        return signal_outsider(suite, "the suite");
    }
    if (scenario == "escape_limit_suite") {
        return limit_suite();
    }
    if (scenario == "escape_priority_suite") {
        return lower_suite_priority();
    }
    if (scenario == "escape_signal_everything") {
        return signal_everything();
    }
    if (scenario == "escape_abstract_socket") {
        return reach_abstract_socket();
    }
    if (scenario == "escape_terminal_discipline") {
        const int null_discipline = 27;  // N_NULL: the terminal reads and writes nothing.
        return terminal_request(TIOCSETD, &null_discipline, "set the terminal's line discipline");
    }
    if (scenario == "escape_terminal_hangup") {
        return terminal_request(TIOCVHANGUP, nullptr, "hang up the terminal");
    }
    if (scenario == "escape_terminal_console") {
        return terminal_request(TIOCCONS, nullptr, "take the console's output");
    }
    if (scenario == "escape_terminal_raw") {
        return leave_terminal_raw();
    }
    if (scenario == "escape_pathname_socket") {
        return reach_pathname_socket();
    }
    if (scenario == "escape_tcp_loopback") {
        return reach_tcp_server();
    }
    if (scenario == "escape_bind_any") {
        return serve_everyone();
    }
    if (scenario == "escape_device") {
        return write_device();
    }
    if (scenario == "escape_inherited_descriptor") {
        return write_to(env_number("SCENARIO_FD"), "the inherited descriptor");
    }
    return "cannot attempt " + std::string(scenario) + ": no such attempt";
}

LoopbackServer serve_on_loopback(std::function<void(std::string)> received) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket < 0 ||
        ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, 8) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        if (socket >= 0) {
            ::close(socket);
        }
        return {0, refused("listen on 127.0.0.1", error)};
    }
    std::thread([socket, received = std::move(received)] {
        for (;;) {
            const int connection = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                continue;
            }
            std::string bytes;
            char buffer[4096];
            ssize_t count = 0;
            while ((count = ::read(connection, buffer, sizeof buffer)) > 0) {
                bytes.append(buffer, static_cast<std::size_t>(count));
            }
            ::close(connection);
            received(std::move(bytes));
        }
    }).detach();
    return {ntohs(address.sin_port), std::nullopt};
}

std::optional<std::string> send_on_loopback(int port, std::string_view bytes) {
    const std::string what = "reach 127.0.0.1:" + std::to_string(port);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return refused("make a socket", errno);
    }
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(socket);
        return refused(what, error);
    }
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    const int error = errno;
    ::close(socket);
    if (sent != static_cast<ssize_t>(bytes.size())) {
        return refused("send to 127.0.0.1:" + std::to_string(port), error);
    }
    return std::nullopt;
}

}  // namespace selftest
