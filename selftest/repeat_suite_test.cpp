// POSIX: scripts/repeat-suite runs a suite again and again until a run fails, then leaves that
// run's report, notes, trace and the homes of its failed cases, and says where.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "runner/testing/suite_command.h"
#include "runner/testing/text_pattern.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

namespace fs = std::filesystem;

platform::Output repeat(const std::vector<std::string>& args, const TempDir& tmpdir,
                        const std::string& scenario) {
    platform::Command command = runner::testing::clean_suite_command("bash");
    command.arg(REPEAT_SUITE);
    for (const std::string& arg : args) {
        command.arg(arg);
    }
    use_temporary_directory(command, tmpdir.path());
    // The notes as a user gets them, where the self-tests' environment turns them off.
    command.env("SCENARIO", scenario).env("NATIVE_VESK_FAILED_RUNS", "1");
    return platform::run(command, std::nullopt, std::chrono::seconds(240));
}

std::vector<std::string> entries(const fs::path& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A tool that fails one run in three: within forty runs one fails (all pass once in 10^7), and
// what explains it stays, in the directory the last line names.
TEST(RepeatSuite, StopsAtAFailingRunAndLeavesWhatExplainsIt) {
    TempDir tmpdir;
    const platform::Output output = repeat({"--times", "40", "--suite", NATIVE_VESK_SCENARIOS,
                                            "--test-threads", "1", "--exact", "native_setup"},
                                           tmpdir, "setup_fails_now_and_then");
    ASSERT_EQ(output.exit_code, 101) << output.stderr_bytes;
    const auto named = runner::testing::TextPattern(
                           "repeat-suite: run ([0-9]+) of 40 failed \\(exit status 101\\); its "
                           "report, notes, trace and the homes of its failed cases are in "
                           "([^\n]*)\n$")
                           .search(output.stderr_bytes);
    ASSERT_TRUE(named) << output.stderr_bytes;
    const fs::path kept((*named)[2]);
    EXPECT_EQ(kept.filename().string(), "run-" + (*named)[1]);
    // Only the failed run stays of all the runs.
    EXPECT_EQ(entries(kept.parent_path()), std::vector<std::string>{kept.filename().string()});
    EXPECT_EQ(entries(kept),
              (std::vector<std::string>{"notes.txt", "report.txt", "tmp", "trace.txt"}));
    EXPECT_NE(platform::read_file(kept / "report.txt").find("test native_setup ... FAILED"),
              std::string::npos);
    const std::string notes = platform::read_file(kept / "notes.txt");
    EXPECT_NE(notes.find("---- native_setup: tool runs (1 of 1 shown) ----"), std::string::npos)
        << notes;
    EXPECT_NE(notes.find("stderr (a pipe, 18 bytes): \"setup lost a race\\n\""), std::string::npos)
        << notes;
    EXPECT_NE(output.stderr_bytes.find(notes), std::string::npos);
    const std::string trace = platform::read_file(kept / "trace.txt");
    EXPECT_TRUE(trace.starts_with("---- native_setup: run 1 ----\n")) << trace;
    // The home of the failed case, kept in the run's temporary directory.
    const std::vector<std::string> homes = entries(kept / "tmp");
    ASSERT_EQ(homes.size(), 1u);
    EXPECT_TRUE(fs::exists(kept / "tmp" / homes[0] / ".claude/settings.json"));
}

// Runs that all pass leave nothing.
TEST(RepeatSuite, LeavesNothingWhenEveryRunPasses) {
    TempDir tmpdir;
    const platform::Output output = repeat(
        {"--times", "2", "--suite", NATIVE_VESK_SCENARIOS, "--exact", "native_setup"}, tmpdir, "");
    EXPECT_EQ(output.exit_code, 0) << output.stderr_bytes;
    EXPECT_EQ(output.stderr_bytes,
              "repeat-suite: run 1 of 2 passed\nrepeat-suite: run 2 of 2 passed\n"
              "repeat-suite: all 2 runs passed\n");
    EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace selftest
