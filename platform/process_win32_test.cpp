// What a child process is on Windows beyond the shared contract: its command line and program
// path, environment names without regard to case, the system's codes and words, the handles it
// inherits, and exit codes beyond a byte.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/environment.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/testing/test_support_win32.h"

namespace platform {
namespace {

constexpr std::size_t k_mib = 1024 * 1024;

Command child(std::initializer_list<std::string> args) {
    Command command(test_child_path());
    for (const std::string& arg : args) {
        command.arg(arg);
    }
    return command;
}

std::error_code spawn_error(const Command& command) {
    try {
        Child::spawn(command);
    } catch (const std::system_error& error) {
        return error.code();
    }
    return {};
}

// What the child's runtime parsed out of its command line, one entry per argument.
std::vector<std::string> arguments_seen(const Command& command) {
    const Output output = run(command);
    EXPECT_EQ(output.exit_code, 0) << output.stderr_bytes;
    std::vector<std::string> seen;
    std::string_view rest = output.stdout_bytes;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        seen.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return seen;
}

// The quoting that the command line needs must come undone exactly in the child.
TEST(SpawnWindows, EveryArgumentReachesTheChildIntact) {
    const std::vector<std::string> arguments = {
        "plain",
        "",
        "two words",
        "tab\there",
        R"(say "hi")",
        R"(")",
        R"(C:\dir\)",
        R"(C:\my dir\)",
        R"(\\server\share\)",
        R"(a\"b)",
        R"(a\\"b c\\)",
        "",
        "line\nfeed",
        "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\xA6",
    };
    Command command = child({"args"});
    for (const std::string& argument : arguments) {
        command.arg(argument);
    }
    EXPECT_EQ(arguments_seen(command), arguments);
}

// A program path with a space is quoted as a whole, and its directory is not searched for a
// shorter name ("C:\dir" for "C:\dir with space\child.exe").
TEST(SpawnWindows, ProgramPathWithSpacesIsUsedVerbatim) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("native vesk win32 " + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path copy = dir / "test child.exe";
    std::filesystem::copy_file(test_child_path(), copy,
                               std::filesystem::copy_options::overwrite_existing);
    const std::u8string program = copy.u8string();
    Command command(std::string(program.begin(), program.end()));
    command.arg("args").arg("x y");
    EXPECT_EQ(arguments_seen(command), std::vector<std::string>{"x y"});
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

TEST(SpawnWindows, EnvironmentNamesCompareWithoutRegardToCase) {
    const std::optional<std::string> path = get_env("PATH");
    ASSERT_TRUE(path.has_value());
    struct Case {
        const char* what;
        Command command;
        std::string expected;
    };
    const Case cases[] = {
        {"inherited under any spelling", child({"env", "pAtH"}), *path},
        {"set in another spelling", child({"env", "PATH"}).env("path", "C:\\x"), "C:\\x"},
        {"removed in another spelling", child({"env", "Path"}).env_remove("PATH"), "<unset>"},
        {"later spelling wins", child({"env", "HOME"}).env("HOME", "a").env("Home", "b"), "b"},
        {"value beyond ASCII", child({"env", "V"}).env("V", "\xC3\xA9\xE2\x82\xAC"),
         "\xC3\xA9\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.command).stdout_bytes, c.expected);
    }
}

TEST(SpawnWindows, RefusesTextsThatCannotBePassed) {
    struct Case {
        const char* what;
        Command command;
        int error;
    };
    const Case cases[] = {
        {"NUL in an argument", child({std::string("ec\0ho", 5)}), ERROR_INVALID_PARAMETER},
        {"quote in the program", Command("C:\\a\"b.exe"), ERROR_INVALID_PARAMETER},
        {"'=' in a name", child({"echo"}).env("A=B", "v"), ERROR_INVALID_PARAMETER},
        {"empty name", child({"echo"}).env("", "v"), ERROR_INVALID_PARAMETER},
        {"invalid UTF-8", child({"print", "\xFF"}), ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(spawn_error(c.command), std::error_code(c.error, os_category()));
    }
}

TEST(SpawnWindows, MissingProgramGivesTheSystemMessageWithTheCode) {
    try {
        run(Command("C:\\nonexistent\\platform_test_missing.exe"));
        FAIL() << "run started a missing program";
    } catch (const std::system_error& error) {
        const std::string description = describe(error);
        EXPECT_EQ(error.code().value(), ERROR_PATH_NOT_FOUND) << description;
        // The system's own words (they vary with the language), on one line, then the code.
        EXPECT_TRUE(description.ends_with(" (os error 3)")) << description;
        EXPECT_GT(description.size(), std::string_view(" (os error 3)").size());
        EXPECT_EQ(description.find_first_of("\r\n"), std::string::npos) << description;
    }
}

// An inheritable handle that the suite holds for something else must not reach a child: only
// the child's own three ends are handed over.
TEST(SpawnWindows, ChildInheritsOnlyItsOwnStandardHandles) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
    Child sleeper = Child::spawn(child({"sleep"})
                                     .stdin_mode(Stdio::piped)
                                     .stdout_mode(Stdio::piped)
                                     .stderr_mode(Stdio::piped));
    CloseHandle(write_end);
    // With no writer left anywhere, the pipe reports its end at once.
    DWORD available = 0;
    const BOOL peeked = PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr);
    const DWORD error = GetLastError();
    sleeper.kill();
    sleeper.wait();
    CloseHandle(read_end);
    EXPECT_FALSE(peeked);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

// Through the C++ streams that a program such as vesk uses, not only through the handles.
TEST(RunWindows, PassesBytesUnchangedThroughTheCxxStreams) {
    std::string input;
    for (std::size_t i = 0; i < k_mib + 7; ++i) {
        input.push_back(static_cast<char>(i * 31 % 256));
    }
    const Output echoed = run(child({"stdio-echo"}), input);
    EXPECT_EQ(echoed.exit_code, 0);
    EXPECT_EQ(echoed.stdout_bytes.size(), input.size());
    EXPECT_TRUE(echoed.stdout_bytes == input);
}

// Exit codes beyond a byte are kept; NTSTATUS values read as negative 32-bit numbers.
TEST(RunWindows, ReportsExitCodesAsTheSystemDoes) {
    struct Case {
        std::string code;
        ExitCode expected;
    };
    const Case cases[] = {{"256", 256}, {"3221225477", -1073741819}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run(child({"exit", c.code})).exit_code, c.expected);
    }
}

TEST(PipeEndWindows, WritingToAChildThatEndedFails) {
    Child quitter = Child::spawn(child({"exit", "0"}).stdin_mode(Stdio::piped));
    std::optional<PipeEnd> in = quitter.take_stdin();
    ASSERT_EQ(quitter.wait(), 0);
    try {
        in->write_all("nobody reads this");
        FAIL() << "write to a closed pipe succeeded";
    } catch (const std::system_error& error) {
        EXPECT_TRUE(error.code().value() == ERROR_NO_DATA ||
                    error.code().value() == ERROR_BROKEN_PIPE)
            << describe(error);
    }
}

}  // namespace
}  // namespace platform
