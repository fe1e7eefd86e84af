// POSIX: scripts/ci-run-suite, as the CI jobs of docs/ci.md run it against a tool with two failing
// cases: the job's log and the job summary show each failed case with its failure text, the run's
// own temporary directory goes afterwards unless a home was kept there, and the job gets the
// suite's status.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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
using runner::testing::TextPattern;

struct CiRun {
    platform::Output output;
    std::string log;  // standard output, with the run's temporary directory as <RUN_TMP>
    std::string run_tmp;
};

// ci-run-suite over the scenario suite with every tool run failing, selecting two cases, run one
// after the other so that the report holds them in catalogue order.
CiRun run_ci(const TempDir& runner_temp, const fs::path& work,
             const std::vector<std::pair<std::string, std::string>>& env) {
    platform::Command command = runner::testing::clean_suite_command(CI_RUN_SUITE);
    command.arg(NATIVE_VESK_SCENARIOS)
        .arg((work / "native_vesk.xml").string())
        .arg("--test-threads")
        .arg("1")
        .arg("--exact")
        .arg("native_list_empty")
        .arg("native_setup")
        .env("SCENARIO", "all_fail")
        .env("RUNNER_TEMP", runner_temp.path().string())
        .env_remove("GITHUB_STEP_SUMMARY");
    for (const auto& [name, value] : env) {
        command.env(name, value);
    }
    CiRun run{platform::run(command, std::nullopt, std::chrono::seconds(120)), {}, {}};
    const auto named =
        TextPattern("temporary directory of this run: ([^\n]*)\n").search(run.output.stdout_bytes);
    if (named) {
        run.run_tmp = (*named)[1];
        run.log = masked(run.output.stdout_bytes);
        for (std::size_t at = run.log.find(run.run_tmp); at != std::string::npos;
             at = run.log.find(run.run_tmp)) {
            run.log.replace(at, run.run_tmp.size(), "<RUN_TMP>");
        }
    }
    return run;
}

constexpr std::string_view k_failures = R"(native_vesk: 2 of 2 selected cases failed, 0 ignored

---- native_list_empty FAILED ----
thread 'native_list_empty' (<ID>) panicked at tests/native_vesk.cpp:<L>:<C>:
assertion `left == right` failed: list empty should exit 0
  left: 42
 right: 0
note: run with `NATIVE_VESK_BACKTRACE=1` environment variable to display a backtrace

---- native_setup FAILED ----
thread 'native_setup' (<ID>) panicked at tests/native_vesk.cpp:<L>:<C>:
assertion `left == right` failed: setup should exit 0
  left: 42
 right: 0
)";

TEST(CiRunSuite, LogAndSummaryShowEachFailedCaseWithItsFailureText) {
    const TempDir runner_temp;
    const TempDir work;
    const fs::path summary = work.path() / "summary.md";
    const CiRun run = run_ci(runner_temp, work.path(), {{"GITHUB_STEP_SUMMARY", summary.string()}});
    EXPECT_EQ(run.output.exit_code, 101) << run.output.stderr_bytes;
    EXPECT_EQ(run.log,
              "native_vesk: temporary directory of this run: <RUN_TMP>\n" + std::string(k_failures))
        << run.output.stdout_bytes << run.output.stderr_bytes;
    EXPECT_EQ(fs::path(run.run_tmp).parent_path(), runner_temp.path());
    EXPECT_EQ(masked(platform::read_file(summary)),
              R"(### native_vesk: 2 of 2 selected cases failed, 0 ignored

#### `native_list_empty`

~~~~text
thread 'native_list_empty' (<ID>) panicked at tests/native_vesk.cpp:<L>:<C>:
assertion `left == right` failed: list empty should exit 0
  left: 42
 right: 0
note: run with `NATIVE_VESK_BACKTRACE=1` environment variable to display a backtrace
~~~~

#### `native_setup`

~~~~text
thread 'native_setup' (<ID>) panicked at tests/native_vesk.cpp:<L>:<C>:
assertion `left == right` failed: setup should exit 0
  left: 42
 right: 0
~~~~
)");
    EXPECT_EQ(runner_temp.entries(), std::vector<std::string>{});
}

// The homes that NATIVE_VESK_KEEP_HOME keeps stay, in the directory that the log names.
TEST(CiRunSuite, KeepsTheRunsDirectoryWhenAHomeWasKeptThere) {
    const TempDir runner_temp;
    const TempDir work;
    const CiRun run = run_ci(runner_temp, work.path(), {{"NATIVE_VESK_KEEP_HOME", "1"}});
    EXPECT_EQ(run.output.exit_code, 101) << run.output.stderr_bytes;
    EXPECT_TRUE(run.log.ends_with("\nnative_vesk: the kept homes stay in <RUN_TMP>\n")) << run.log;
    ASSERT_EQ(runner_temp.entries().size(), 1u);
    std::size_t homes = 0;
    for (const auto& entry : fs::directory_iterator(run.run_tmp)) {
        EXPECT_TRUE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
        ++homes;
    }
    EXPECT_EQ(homes, 2u);
    fs::remove_all(run.run_tmp);
}

}  // namespace
}  // namespace selftest
