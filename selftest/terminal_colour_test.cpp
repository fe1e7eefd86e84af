// POSIX: automatic colour as a user at a terminal gets it, with the report written to a
// pseudo-terminal rather than a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "runner/testing/suite_command.h"
#include "selftest/pseudo_terminal_posix.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

// Everything written to `terminal` while `write` runs. The test holds the follower open as well
// until then, so that nothing written is lost to a hang-up, and reads the leader once every
// writer has let go of it.
std::string written_to(const PseudoTerminal& terminal, const std::function<void()>& write) {
    const int follower = ::open(terminal.follower_path().c_str(), O_RDWR | O_NOCTTY);
    if (follower < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + terminal.follower_path());
    }
    write();
    ::close(follower);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(terminal.leader(), buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return text;  // EIO: the follower side is closed and drained
        }
    }
}

// The report of one passing case with its standard output on a terminal; the terminal turns
// each line feed into a carriage return and a line feed.
std::string report_on_terminal(const std::vector<std::string>& args,
                               const std::vector<std::pair<std::string, std::string>>& env) {
    const PseudoTerminal terminal;
    const TempDir tmpdir;
    platform::Command command = runner::testing::clean_suite_command("/bin/sh");
    command.arg("-c").arg(R"(exec "$0" "$@" >"$REPORT_TERMINAL")").arg(NATIVE_VESK_EXE);
    for (const std::string& arg : args) {
        command.arg(arg);
    }
    command.env("REPORT_TERMINAL", terminal.follower_path())
        .env("TMPDIR", tmpdir.path().string())
        .env("TERM", "xterm-256color");
    for (const auto& [name, value] : env) {
        command.env(name, value);
    }
    std::string text = written_to(terminal, [&] {
        const platform::Output output = platform::run(command);
        EXPECT_EQ(output.exit_code, 0) << output.stderr_bytes;
    });
    const std::size_t finished = text.find("finished in ");
    if (finished != std::string::npos) {
        text.erase(finished);
    }
    return text;
}

const std::vector<std::string> k_one_case = {"--test-threads", "1", "--exact", "native_list_empty"};

constexpr std::string_view k_coloured =
    "\r\nrunning 1 test\r\n"
    "test native_list_empty ... \x1b[32mok\x1b(B\x1b[m\r\n"
    "\r\n"
    "test result: \x1b[32mok\x1b(B\x1b[m. 1 passed; 0 failed; 0 ignored; 0 measured; 21 filtered "
    "out; ";

constexpr std::string_view k_plain =
    "\r\nrunning 1 test\r\n"
    "test native_list_empty ... ok\r\n"
    "\r\n"
    "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 21 filtered out; ";

struct Case {
    const char* title;
    std::vector<std::string> extra_args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string_view expected;
};

TEST(TerminalColour, AutomaticColourFollowsTerminalCaptureAndNoColor) {
    const Case cases[] = {
        {"a terminal colours by default", {}, {}, k_coloured},
        {"NO_COLOR turns automatic colour off", {}, {{"NO_COLOR", "1"}}, k_plain},
        {"an empty NO_COLOR is not set", {}, {{"NO_COLOR", ""}}, k_coloured},
        {"--color always outweighs NO_COLOR",
         {"--color", "always"},
         {{"NO_COLOR", "1"}},
         k_coloured},
        {"without capture output would come between the colours", {"--nocapture"}, {}, k_plain},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.extra_args;
        args.insert(args.end(), k_one_case.begin(), k_one_case.end());
        EXPECT_EQ(report_on_terminal(args, c.env), c.expected) << c.title;
    }
}

}  // namespace
}  // namespace selftest
