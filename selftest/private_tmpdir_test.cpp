// POSIX: a suite run through scripts/with-private-tmpdir (as scripts/run-suite runs it) gets a
// temporary directory of its own under the caller's, ends with the status or the signal it
// would end with when run directly, and leaves nothing behind but the directory of a home it
// was asked to keep, which its report names.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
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
    // What the test sees: the status, and what the caller's temporary directory holds after.
    const char* outcome;
};

const Ending k_endings[] = {
    {"passes", "", false, 0, "exit 0\nleft: none\n"},
    {"fails", "setup_exit_1", false, 0, "exit 101\nleft: none\n"},
    {"fails_keeping_the_home", "setup_exit_1", true, 0,
     "exit 101\nleft: <RUN>/.tmp<HOME>, named by the report\n"},
    {"terminated", "hang", false, SIGTERM, "signal 15\nleft: none\n"},
    {"interrupted", "hang", false, SIGINT, "signal 2\nleft: none\n"},
};

void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

// What the caller's temporary directory holds, two levels deep, with the random parts of the
// names masked. The private directory goes right after the run, so it is given a moment; one
// that stays is looked at after the moment its removal would take.
std::string left_in(const fs::path& tmpdir, const std::string& report, bool stays) {
    if (stays) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    } else {
        eventually([&] { return fs::is_empty(tmpdir); });
    }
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
    StartedSuite suite(NATIVE_VESK_SCENARIOS, start, {WITH_PRIVATE_TMPDIR});
    if (ending.signal != 0) {
        ASSERT_TRUE(eventually([&] { return processes_left(tmpdir.path()) > 0; }));
        ASSERT_EQ(::kill(suite.pid(), ending.signal), 0);
    }
    const SuiteEnd end = suite.finish();
    const std::string status = WIFSIGNALED(end.status)
                                   ? "signal " + std::to_string(WTERMSIG(end.status))
                                   : "exit " + std::to_string(WEXITSTATUS(end.status));
    EXPECT_EQ(status + "\nleft: " + left_in(tmpdir.path(), end.report, ending.keep_home) + "\n",
              ending.outcome)
        << end.report << end.errors;
}

INSTANTIATE_TEST_SUITE_P(Runs, PrivateTemporaryDirectory, testing::ValuesIn(k_endings),
                         [](const testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace selftest
