// POSIX: scripts/ci-run-suite, as the CI jobs of docs/ci.md run it against a tool with two failing
// cases: the job's log and the job summary show each failed case with its failure text, the run's
// own temporary directory goes afterwards unless a home was kept there, and the job gets the
// suite's status. A cancelled job's signal, to the script alone or to its whole process group,
// reaches the suite, and the summary still follows.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "runner/testing/suite_command.h"
#include "runner/testing/text_pattern.h"
#include "selftest/started_suite_posix.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

namespace fs = std::filesystem;
using runner::testing::TextPattern;

struct JobLog {
    std::string text;  // standard output, with the run's temporary directory as <RUN_TMP>
    std::string run_tmp;
};

// Both empty when the log names no temporary directory.
JobLog job_log(const std::string& output) {
    const auto named = TextPattern("temporary directory of this run: ([^\n]*)\n").search(output);
    if (!named) {
        return {};
    }
    JobLog log{masked(output), (*named)[1]};
    for (std::size_t at = log.text.find(log.run_tmp); at != std::string::npos;
         at = log.text.find(log.run_tmp)) {
        log.text.replace(at, log.run_tmp.size(), "<RUN_TMP>");
    }
    return log;
}

struct CiRun {
    platform::Output output;
    std::string log;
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
    platform::Output output = platform::run(command, std::nullopt, std::chrono::seconds(120));
    JobLog log = job_log(output.stdout_bytes);
    return CiRun{std::move(output), std::move(log.text), std::move(log.run_tmp)};
}

// What varies in the tool runs of a failed case: the homes, the scenario tool's directory, the
// times, and what the trace says of confinement on this system.
std::string masked_tool_runs(std::string text) {
    const std::string tool_dir = fs::path(NATIVE_VESK_SCENARIOS).parent_path().string();
    for (std::size_t at = text.find(tool_dir); at != std::string::npos; at = text.find(tool_dir)) {
        text.replace(at, tool_dir.size(), "<SELFTEST>");
    }
    text = TextPattern(R"((<RUN_TMP>|[^ \n=]*)/\.tmp[A-Za-z0-9]{6})").replace(text, "<HOME>");
    text = TextPattern(R"(after [0-9]+\.[0-9]{3}s)").replace(text, "after <T>s");
    return TextPattern(R"((  confine[^\n]*\n)+)").replace(text, "  <CONFINEMENT>\n");
}

// The block of the tool runs behind the failure of `name`, whose one run `run` exited 42.
std::string tool_runs(const std::string& name, const std::string& run) {
    return "---- " + name +
           ": tool runs (1 of 1 shown) ----\n"
           "run 1 of 1, the last to end before the failure:\n"
           "env HOME=<HOME> USERPROFILE=<HOME> KVR_HOME=<HOME>/.kvr <SELFTEST>/scenario_tool " +
           run +
           " < /dev/null\n"
           "  stdin: none\n"
           "  <CONFINEMENT>\n"
           "  ended: exit code 42 after <T>s\n"
           "  stdout (a pipe, 0 bytes): \"\"\n"
           "  stderr (a pipe, 5 bytes): \"nope\\n\"\n"
           "next: NATIVE_VESK_TRACE=1 shows every tool run as it happens; NATIVE_VESK_KEEP_HOME=1 "
           "keeps the home of a failing case";
}

const std::string k_list_failure =
    R"(thread 'native_list_empty' (<ID>) panicked at tests/native_vesk.cpp:<L>:<C>:
assertion `left == right` failed: list empty should exit 0
  left: 42
 right: 0
note: run with `NATIVE_VESK_BACKTRACE=1` environment variable to display a backtrace

)" + tool_runs("native_list_empty", "list");

const std::string k_setup_failure =
    R"(thread 'native_setup' (<ID>) panicked at tests/native_vesk.cpp:<L>:<C>:
assertion `left == right` failed: setup should exit 0
  left: 42
 right: 0

)" + tool_runs("native_setup", "setup testid");

const std::string k_failures =
    "native_vesk: 2 of 2 selected cases failed, 0 ignored\n\n"
    "---- native_list_empty FAILED ----\n" +
    k_list_failure + "\n\n---- native_setup FAILED ----\n" + k_setup_failure + "\n";

TEST(CiRunSuite, LogAndSummaryShowEachFailedCaseWithItsFailureText) {
    const TempDir runner_temp;
    const TempDir work;
    const fs::path summary = work.path() / "summary.md";
    // The tool runs of each failed case as a user's run shows them, where the self-tests'
    // environment turns them off.
    const CiRun run =
        run_ci(runner_temp, work.path(),
               {{"GITHUB_STEP_SUMMARY", summary.string()}, {"NATIVE_VESK_FAILED_RUNS", "1"}});
    EXPECT_EQ(run.output.exit_code, 101) << run.output.stderr_bytes;
    EXPECT_EQ(masked_tool_runs(run.log),
              "native_vesk: temporary directory of this run: <RUN_TMP>\n" + k_failures)
        << run.output.stdout_bytes << run.output.stderr_bytes;
    EXPECT_EQ(run.output.stderr_bytes, "");
    EXPECT_EQ(fs::path(run.run_tmp).parent_path(), runner_temp.path());
    EXPECT_EQ(
        masked_tool_runs(masked(platform::read_file(summary))),
        "### native_vesk: 2 of 2 selected cases failed, 0 ignored\n\n#### `native_list_empty`\n\n"
        "~~~~text\n" +
            k_list_failure + "\n~~~~\n\n#### `native_setup`\n\n~~~~text\n" + k_setup_failure +
            "\n~~~~\n");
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

struct Cancel {
    const char* name;
    int signal;
    // To the script's whole process group (a terminal's Ctrl-C, a runner or `timeout` that
    // signals the group), else to the script alone (`kill PID`, a runner that signals the job's
    // main process).
    bool whole_group;
};

void PrintTo(const Cancel& cancel, std::ostream* out) {
    *out << cancel.name;
}

class CancelledCiRun : public testing::TestWithParam<Cancel> {};

// The signal ends the suite, which ends its tool and completes the report; the log holds the
// summary of what finished, the run's directory goes, and the job's status says which signal
// ended the suite. A tool that hangs keeps the run going until its time limit otherwise.
TEST_P(CancelledCiRun, EndsTheSuiteAndStillSummarises) {
    const Cancel& cancel = GetParam();
    const TempDir runner_temp;
    const TempDir work;
    SuiteStart start;
    start.args = {"--exact", "native_setup"};
    start.env = {{"SCENARIO", "hang"},
                 {"NATIVE_VESK_TOOL_TIMEOUT", "20"},
                 {"RUNNER_TEMP", runner_temp.path().string()},
                 {"GITHUB_STEP_SUMMARY", ""}};
    start.own_process_group = true;
    StartedSuite script(
        {CI_RUN_SUITE, NATIVE_VESK_SCENARIOS, (work.path() / "report.xml").string()}, start);
    ASSERT_TRUE(eventually([&] { return processes_left(runner_temp.path()) > 0; }));
    const auto cancelled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(cancel.whole_group ? -script.pid() : script.pid(), cancel.signal), 0);
    const SuiteEnd end = script.finish();
    const std::chrono::duration<double> ending = std::chrono::steady_clock::now() - cancelled;

    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 128 + cancel.signal)
        << "status " << end.status;
    EXPECT_EQ(job_log(end.report).text,
              "native_vesk: temporary directory of this run: <RUN_TMP>\n"
              "native_vesk: 0 of 1 selected cases failed, 0 ignored, 1 did not finish (the run "
              "was cut short)\n")
        << end.report;
    EXPECT_EQ(end.errors, "run interrupted by SIG" + std::string(sigabbrev_np(cancel.signal)) +
                              " after 0 of 1 selected test finished; the tools were ended and "
                              "the homes of unfinished tests removed\n");
    EXPECT_LT(ending.count(), 10.0);
    EXPECT_EQ(processes_left(runner_temp.path()), 0);
    EXPECT_EQ(runner_temp.entries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, CancelledCiRun,
                         testing::Values(Cancel{"TERM_to_the_script", SIGTERM, false},
                                         Cancel{"INT_to_the_group", SIGINT, true},
                                         Cancel{"TERM_to_the_group", SIGTERM, true}),
                         [](const testing::TestParamInfo<Cancel>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace selftest
