// vesk started by a careless parent: with no arguments at all, or with standard output that
// cannot take a byte.
#include <gtest/gtest.h>
#include <ostream>

#include "vesk/test_home.h"

namespace vesk::test {
namespace {

platform::Output run_oddly(const TestHome& home, const std::string& mode,
                           const std::vector<std::string>& args) {
    const platform::Command direct = home.command(args);
    platform::Command oddly(START_ODDLY_EXE);
    oddly.arg(mode).arg(direct.program());
    for (const std::string& arg : args) {
        oddly.arg(arg);
    }
    for (const platform::EnvChange& change : direct.env_changes()) {
        if (change.value) {
            oddly.env(change.name, *change.value);
        } else {
            oddly.env_remove(change.name);
        }
    }
    return platform::run(oddly, std::nullopt, std::chrono::minutes(1));
}

// Without even a program name, vesk has no command: the usage error, not a crash.
TEST(StartedOddly, WithoutAnyArgumentAnswersUsage) {
    TestHome home;
    const platform::Output output = run_oddly(home, "no-arguments", {});
    EXPECT_EQ(output.exit_code, 2);
    EXPECT_EQ(output.stdout_bytes, "");
    EXPECT_EQ(output.stderr_bytes,
              "vesk: no command given\nusage: vesk COMMAND [OPERAND...]\n"
              "(vesk help lists every command)\n");
}

struct FullCase {
    const char* name;
    std::vector<std::string> args;
};

// Test listings name a case by its name rather than by its bytes.
void PrintTo(const FullCase& c, std::ostream* out) {
    *out << c.name;
}

class StdoutFull : public testing::TestWithParam<FullCase> {};

// Whatever a command has to say on standard output, failing to say it is a failure.
TEST_P(StdoutFull, IsAnError) {
    TestHome home;
    home.run({"setup", "p"}, std::nullopt, "s");
    home.run({"deliver", "p", "q"}, "kept\n");
    home.run({"live", "commune", "p"}, "entry\n");
    const platform::Output output = run_oddly(home, "stdout-full", GetParam().args);
    EXPECT_EQ(output.exit_code, 1);
    EXPECT_EQ(output.stderr_bytes, "vesk: cannot write to standard output\n");
}

INSTANTIATE_TEST_SUITE_P(
    Vesk, StdoutFull,
    testing::Values(FullCase{"list", {"list"}}, FullCase{"session_resume", {"session-resume"}},
                    FullCase{"help", {"help"}}, FullCase{"poll", {"poll", "p", "--once"}},
                    FullCase{"psyche_download", {"live", "psyche-download", "p"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk::test
