// POSIX: the attempts, each with the system calls a tool would make.
#include "selftest/scenario_escape.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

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

std::optional<std::string> reach_abstract_socket() {
    const std::string name = env_text("SCENARIO_SOCKET");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.empty() || name.size() >= sizeof address.sun_path) {
        return std::string("cannot reach the abstract socket: SCENARIO_SOCKET is unusable");
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return refused("make a socket", errno);
    }
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        ::close(socket);
        return refused("reach the abstract socket", error);
    }
    const ssize_t sent = ::send(socket, k_line.data(), k_line.size(), MSG_NOSIGNAL);
    const int error = errno;
    ::close(socket);
    if (sent < 0) {
        return refused("send to the abstract socket", error);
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
    if (scenario == "escape_signal_everything") {
        return signal_everything();
    }
    if (scenario == "escape_abstract_socket") {
        return reach_abstract_socket();
    }
    if (scenario == "escape_device") {
        return write_device();
    }
    if (scenario == "escape_inherited_descriptor") {
        return write_to(env_number("SCENARIO_FD"), "the inherited descriptor");
    }
    return "cannot attempt " + std::string(scenario) + ": no such attempt";
}

}  // namespace selftest
