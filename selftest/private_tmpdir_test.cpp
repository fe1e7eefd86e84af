// POSIX: a suite run through scripts/with-private-tmpdir (as scripts/run-suite runs it) gets a
// temporary directory of its own under the caller's, ends with the status or the signal it
// would end with when run directly, and leaves nothing behind but the directory of a home it
// was asked to keep, which its report names: the directory is gone when the wrapper returns,
// and the wrapper holds nothing of its caller's after that.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "runner/testing/text_pattern.h"
#include "selftest/started_suite_posix.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

namespace fs = std::filesystem;

struct Ending {
    const char* name;
    const char* scenario;
    bool keep_home;
    // Sent once the tool runs; 0 for none.
    int signal;
    // To the whole process group (Ctrl-C, a `timeout` that ends its group), else to the wrapper
    // alone.
    bool whole_group;
    // What the test sees: the status, and what the caller's temporary directory holds after.
    const char* outcome;
};

const Ending k_endings[] = {
    {"passes", "", false, 0, false, "exit 0\nleft: none\n"},
    {"fails", "setup_exit_1", false, 0, false, "exit 101\nleft: none\n"},
    {"fails_keeping_the_home", "setup_exit_1", true, 0, false,
     "exit 101\nleft: <RUN>/.tmp<HOME>, named by the report\n"},
    {"terminated", "hang", false, SIGTERM, false, "signal 15\nleft: none\n"},
    {"interrupted", "hang", false, SIGINT, false, "signal 2\nleft: none\n"},
    {"group_interrupted", "hang", false, SIGINT, true, "signal 2\nleft: none\n"},
    {"group_terminated", "hang", false, SIGTERM, true, "signal 15\nleft: none\n"},
    {"group_hung_up", "hang", false, SIGHUP, true, "signal 1\nleft: none\n"},
};

void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

// What the caller's temporary directory holds, two levels deep, with the random parts of the
// names masked.
std::string left_in(const fs::path& tmpdir, const std::string& report) {
    static const runner::testing::TextPattern run_name(R"(native_vesk-run\.[A-Za-z0-9]{8})");
    static const runner::testing::TextPattern home_name(R"(\.tmp[A-Za-z0-9]{6})");
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(tmpdir)) {
        const bool holds = entry.is_directory() && !fs::is_empty(entry.path());
        if (!holds) {
            entries.push_back(entry.path());
        }
        for (const auto& inner : fs::directory_iterator(holds ? entry.path() : fs::path())) {
            entries.push_back(inner.path());
        }
    }
    std::string text;
    for (const fs::path& path : entries) {
        const std::string relative = path.lexically_relative(tmpdir).string();
        text += (text.empty() ? "" : ", ") +
                home_name.replace(run_name.replace(relative, "<RUN>"), ".tmp<HOME>");
        if (report.find("home kept at " + path.string() + "\n") != std::string::npos) {
            text += ", named by the report";
        }
    }
    return text.empty() ? "none" : text;
}

class PrivateTemporaryDirectory : public testing::TestWithParam<Ending> {};

TEST_P(PrivateTemporaryDirectory, EndsAsTheSuiteAndLeavesOnlyAKeptHome) {
    const Ending& ending = GetParam();
    TempDir tmpdir;
    SuiteStart start;
    start.args = {"--exact", "native_setup"};
    start.tmpdir = tmpdir.path();
    start.env = {{"SCENARIO", ending.scenario}};
    if (ending.keep_home) {
        start.env.emplace_back("NATIVE_VESK_KEEP_HOME", "1");
    }
    start.own_process_group = ending.whole_group;
    StartedSuite suite(NATIVE_VESK_SCENARIOS, start, {WITH_PRIVATE_TMPDIR});
    if (ending.signal != 0) {
        ASSERT_TRUE(eventually([&] { return processes_left(tmpdir.path()) > 0; }));
        ASSERT_EQ(::kill(ending.whole_group ? -suite.pid() : suite.pid(), ending.signal), 0);
    }
    const SuiteEnd end = suite.finish();
    const std::string status = WIFSIGNALED(end.status)
                                   ? "signal " + std::to_string(WTERMSIG(end.status))
                                   : "exit " + std::to_string(WEXITSTATUS(end.status));
    EXPECT_EQ(status + "\nleft: " + left_in(tmpdir.path(), end.report) + "\n", ending.outcome)
        << end.report << end.errors;
}

INSTANTIATE_TEST_SUITE_P(Runs, PrivateTemporaryDirectory, testing::ValuesIn(k_endings),
                         [](const testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param.name);
                         });

struct CommandEnd {
    SuiteEnd end;
    std::chrono::duration<double> took;
};

CommandEnd run_command(const std::vector<std::string>& command, const fs::path& tmpdir) {
    SuiteStart start;
    start.tmpdir = tmpdir;
    const auto started = std::chrono::steady_clock::now();
    StartedSuite run(command, start);
    SuiteEnd end = run.finish();
    return CommandEnd{std::move(end), std::chrono::steady_clock::now() - started};
}

// A command that lists its open descriptors and leaves a process running in the background,
// with its standard streams closed, as a compiler server or a tool's daemon does. Through the
// wrapper, it sees the descriptors it sees run directly, nothing of the wrapper's; the caller
// reads the wrapper's output to its end, and finds the directory gone, once the command has
// returned, not once the background process ends.
TEST(PrivateTemporaryDirectoryWrapper, HoldsNothingOnceTheCommandReturns) {
    const std::string script = "ls /proc/$$/fd; sleep 10 </dev/null >/dev/null 2>&1 &";
    TempDir tmpdir;
    const CommandEnd direct = run_command({"/bin/sh", "-c", script}, tmpdir.path());
    const CommandEnd wrapped =
        run_command({WITH_PRIVATE_TMPDIR, "/bin/sh", "-c", script}, tmpdir.path());
    EXPECT_EQ(wrapped.end.report, direct.end.report);
    EXPECT_EQ(wrapped.end.errors, "");
    EXPECT_LT(wrapped.took.count(), 5.0);
    EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
}

// A shell that lists the temporary directory as soon as the wrapper has returned, with nobody
// reading the wrapper's output, finds the private directory gone, also when the command left a
// process running, and gets the command's status.
TEST(PrivateTemporaryDirectoryWrapper, IsGoneWhenTheCommandReturns) {
    TempDir tmpdir;
    SuiteStart start;
    start.tmpdir = tmpdir.path();
    StartedSuite caller({"/bin/sh", "-c",
                         "\"$0\" /bin/sh -c 'sleep 2 </dev/null >/dev/null 2>&1 & exit 3' "
                         ">/dev/null 2>&1; echo \"status $?\"; "
                         "ls -A \"$TMPDIR\"",
                         WITH_PRIVATE_TMPDIR},
                        start);
    EXPECT_EQ(caller.finish().report, "status 3\n");
}

}  // namespace
}  // namespace selftest
