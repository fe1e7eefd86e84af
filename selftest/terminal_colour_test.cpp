// POSIX: automatic colour as a user at a terminal gets it, with the report written to a
// pseudo-terminal rather than a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "runner/testing/suite_command.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

// One pseudo-terminal: the test reads the master; the suite writes to the slave, which the test
// holds open as well until the suite has ended, so that nothing written is lost to a hang-up.
class PseudoTerminal {
  public:
    PseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            throw std::system_error(errno, std::generic_category(), "posix_openpt");
        }
        slave_path_ = ::ptsname(master_);
        slave_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
        if (slave_ < 0) {
            throw std::system_error(errno, std::generic_category(), "open " + slave_path_);
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal() {
        ::close(master_);
        if (slave_ >= 0) {
            ::close(slave_);
        }
    }

    const std::string& slave_path() const { return slave_path_; }

    // Everything written to the terminal, once every writer has let go of it.
    std::string read_all() {
        ::close(std::exchange(slave_, -1));
        std::string text;
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(master_, buffer, sizeof buffer);
            if (count > 0) {
                text.append(buffer, static_cast<std::size_t>(count));
            } else if (count < 0 && errno == EINTR) {
                continue;
            } else {
                return text;  // EIO: the slave side is closed and drained
            }
        }
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};

// The report of one passing case with its standard output on a terminal; the terminal turns
// each line feed into a carriage return and a line feed.
std::string report_on_terminal(const std::vector<std::string>& args,
                               const std::vector<std::pair<std::string, std::string>>& env) {
    PseudoTerminal terminal;
    const TempDir tmpdir;
    platform::Command command = runner::testing::clean_suite_command("/bin/sh");
    command.arg("-c").arg(R"(exec "$0" "$@" >"$REPORT_TERMINAL")").arg(NATIVE_VESK_EXE);
    for (const std::string& arg : args) {
        command.arg(arg);
    }
    command.env("REPORT_TERMINAL", terminal.slave_path())
        .env("TMPDIR", tmpdir.path().string())
        .env("TERM", "xterm-256color");
    for (const auto& [name, value] : env) {
        command.env(name, value);
    }
    const platform::Output output = platform::run(command);
    EXPECT_EQ(output.exit_code, 0) << output.stderr_bytes;
    std::string text = terminal.read_all();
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
