#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/testing/test_support_win32.h"

namespace platform {
namespace {

// A batch file, as tools are often installed, that hands its arguments to the test child, in
// a directory whose name cmd.exe would cut at "&" and " " if it were read unquoted.
class BatchFileWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ = std::filesystem::temp_directory_path() /
                     ("R&D tools " + std::to_string(GetCurrentProcessId()));
        create_directory_tree(directory_);
        write_file(directory_ / "shim.cmd", "@\"" + test_child_path() + "\" %*\r\n");
    }
    void TearDown() override { remove_tree(directory_); }

    Command shim(std::string_view first) const {
        Command command(path_to_utf8(directory_ / "shim.cmd"));
        command.arg(std::string(first));
        return command;
    }

    std::filesystem::path directory_;
};

std::vector<std::string> split_at_nul(std::string_view rest) {
    std::vector<std::string> parts;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        parts.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return parts;
}

TEST_F(BatchFileWindows, EveryArgumentReachesTheProgramBehindIntact) {
    const std::vector<std::string> arguments = {
        "plain",   "",           "two words", "a&b",
        "a|b",     "<in",        "out>",      "x^y",
        "(group)", "a,b;c=d",    "hi!",       R"(C:\my dir\)",
        "",        R"(C:\dir\)", "tab\there", "\xC3\xA9t\xC3\xA9",
    };
    Command command = shim("args");
    for (const std::string& argument : arguments) {
        command.arg(argument);
    }
    const Output output = run(command);
    EXPECT_EQ(output.exit_code, 0) << output.stderr_bytes;
    EXPECT_EQ(split_at_nul(output.stdout_bytes), arguments);
    EXPECT_EQ(run(shim("exit").arg("3")).exit_code, 3);
}

// An argument that would end the quoting and run a command of its own is refused before
// anything starts.
TEST_F(BatchFileWindows, RefusesWhatCmdWouldRunOrExpand) {
    for (const std::string argument : {R"(x" & echo INJ & ")", "50%", "line\nfeed"}) {
        EXPECT_THROW(Child::spawn(shim("args").arg(argument)), std::invalid_argument) << argument;
    }
}

}  // namespace
}  // namespace platform
