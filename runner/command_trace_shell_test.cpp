// POSIX: the trace line pasted into a shell repeats the run it shows. Each run is made twice, once
// directly and once through `sh -c LINE` (dash on Debian) and `bash -c LINE`, and the program
// reports what it was given: argv, environment and standard input must match byte for byte.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "runner/command_trace.h"

namespace runner {
namespace {

namespace fs = std::filesystem;

// A directory of its own for the program's hostile paths, removed at the end.
class ProgramDirectory {
  public:
    ProgramDirectory() {
        std::string name = (fs::temp_directory_path() / "trace-line-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        path_ = name;
    }
    ProgramDirectory(const ProgramDirectory&) = delete;
    ProgramDirectory& operator=(const ProgramDirectory&) = delete;
    ~ProgramDirectory() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

    // The reporting program under `relative`, a link to the built one.
    std::string program_at(const std::string& relative) const {
        const fs::path link = path_ / relative;
        fs::create_directories(link.parent_path());
        fs::create_symlink(TRACE_LINE_TEST_CHILD, link);
        return link.string();
    }

  private:
    fs::path path_;
};

struct EnvSetting {
    std::string name;
    std::optional<std::string> value;  // nullopt: removed
};

struct ShellCase {
    const char* what;
    std::string program;  // relative to the program directory
    std::vector<std::string> args;
    std::vector<EnvSetting> env;
    std::optional<std::string> input;
};

const ShellCase k_cases[] = {
    {"plain", "vesk", {"deliver", "recvr"}, {{"TRACE_HOME", "/tmp/h"}}, std::nullopt},
    {"hostile arguments",
     "vesk",
     {"-n", "--", "", "a b", "it's", "$(echo X)", "`echo X`", "*", "x=1", "a\nb", "\\", "-e",
      "caf\xc3\xa9", "\"&echo INJECTED&\"", "%PATH%", "!x!"},
     {},
     std::string("body")},
    {"hostile environment values",
     "vesk",
     {"list"},
     {{"TRACE_A", "x\" & echo INJECTED & \""},
      {"TRACE_B", "$HOME `id` $(id)"},
      {"TRACE_C", "'"},
      {"TRACE_D", "a\nb"},
      {"TRACE_E", ""},
      {"TRACE_F", "-u"},
      {"TRACE_GONE", std::nullopt},
      {"TRACE_A", "set twice"}},
     std::nullopt},
    {"a program path holding =",
     "a=b/vesk",
     {"deliver", "x"},
     {{"TRACE_HOME", "/tmp/h"}},
     std::nullopt},
    {"a program path holding = and no environment change", "a=b/vesk", {"list"}, {}, std::nullopt},
    {"a program path with quotes, spaces and $",
     "it's a $HOME/x=y z/vesk",
     {"x"},
     {{"TRACE_HOME", "/tmp/h"}},
     std::nullopt},
    {"a variable whose name env would take for an option",
     "vesk",
     {"list"},
     {{"TRACE_GONE", std::nullopt}, {"-i", "v"}, {"TRACE_HOME", "/tmp/h"}},
     std::nullopt},
    {"input beginning with -n", "vesk", {"deliver"}, {}, std::string("-n hello")},
    {"input of a lone -", "vesk", {"deliver"}, {}, std::string("-")},
    {"input with printf's own marks",
     "vesk",
     {"deliver"},
     {},
     std::string("-e %s %d \\n \\c '\n", 18)},
    {"input with control and non-ASCII bytes",
     "vesk",
     {"deliver"},
     {{"TRACE_X", "1"}},
     std::string("\x01\x7f\xff\xc3\xa9\t\r\n", 9)},
    {"empty input", "vesk", {"deliver"}, {}, std::string()},
};

void PrintTo(const ShellCase& shell_case, std::ostream* out) {
    *out << shell_case.what;
}

class TraceLineInShell : public testing::TestWithParam<ShellCase> {};

TEST_P(TraceLineInShell, RepeatsTheRunExactly) {
    const ShellCase& c = GetParam();
    // A variable the run removes, so that the removal shows.
    ASSERT_EQ(::setenv("TRACE_GONE", "present", 1), 0);
    const ProgramDirectory directory;
    platform::Command command(directory.program_at(c.program));
    command.stdin_mode(platform::Stdio::piped);
    for (const std::string& arg : c.args) {
        command.arg(arg);
    }
    for (const EnvSetting& setting : c.env) {
        if (setting.value) {
            command.env(setting.name, *setting.value);
        } else {
            command.env_remove(setting.name);
        }
    }
    const platform::Output direct = platform::run(command, c.input);
    ASSERT_EQ(direct.exit_code, 0) << direct.stderr_bytes;

    const std::string line = repeat_line(command, c.input, platform::Shell::posix);
    for (const char* shell : {"/bin/sh", "/bin/bash"}) {
        const platform::Output pasted =
            platform::run(platform::Command(shell).arg("-c").arg(line), std::nullopt);
        EXPECT_EQ(pasted.exit_code, 0) << shell << ": " << line << "\n" << pasted.stderr_bytes;
        EXPECT_EQ(pasted.stdout_bytes, direct.stdout_bytes) << shell << ": " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(CommandTrace, TraceLineInShell, testing::ValuesIn(k_cases),
                         [](const testing::TestParamInfo<ShellCase>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.what)) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// Standard input of the test, a file, for as long as this lives.
class StandardInputFrom {
  public:
    explicit StandardInputFrom(const fs::path& file)
        : file_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)), saved_(::dup(STDIN_FILENO)) {
        if (file_ < 0 || saved_ < 0 || ::dup2(file_, STDIN_FILENO) < 0) {
            throw std::system_error(errno, std::generic_category(), "redirecting stdin");
        }
    }
    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;
    ~StandardInputFrom() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
        ::close(file_);
    }

    // Reading starts again at the beginning of the file.
    void rewind() const { ASSERT_EQ(::lseek(STDIN_FILENO, 0, SEEK_SET), 0); }

  private:
    int file_;
    int saved_;
};

// A receiver shares the suite's standard input: its line, pasted into a shell that has the same
// standard input, gives the program what the run gave it.
TEST(TraceLineInShell, RepeatsARunThatSharesItsStandardInput) {
    const ProgramDirectory directory;
    const std::string program = directory.program_at("receiver");
    const fs::path input = fs::path(program).parent_path() / "input";
    { std::ofstream(input, std::ios::binary) << "what the suite was given\n"; }
    platform::Command command(program);
    command.arg("poll").arg("--once").env("TRACE_HOME", "/tmp/h");
    command.stdout_mode(platform::Stdio::piped).stderr_mode(platform::Stdio::piped);
    const StandardInputFrom stdin_file(input);

    const platform::Output direct = platform::Child::spawn(command).wait_with_output();
    ASSERT_EQ(direct.exit_code, 0) << direct.stderr_bytes;
    EXPECT_NE(direct.stdout_bytes.find("stdin 25:what the suite was given\n"), std::string::npos)
        << direct.stdout_bytes;

    const std::string line = repeat_line(command, std::nullopt, platform::Shell::posix);
    for (const char* shell : {"/bin/sh", "/bin/bash"}) {
        stdin_file.rewind();
        platform::Command pasted(shell);
        pasted.arg("-c")
            .arg(line)
            .stdout_mode(platform::Stdio::piped)
            .stderr_mode(platform::Stdio::piped);
        const platform::Output again = platform::Child::spawn(pasted).wait_with_output();
        EXPECT_EQ(again.exit_code, 0) << shell << ": " << line << "\n" << again.stderr_bytes;
        EXPECT_EQ(again.stdout_bytes, direct.stdout_bytes) << shell << ": " << line;
    }
}

}  // namespace
}  // namespace runner
