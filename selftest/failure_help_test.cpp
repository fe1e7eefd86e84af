// What a user who asks for it sees of a failing case: every tool run in the case's output
// (NATIVE_VESK_TRACE) and the case's home left behind (NATIVE_VESK_KEEP_HOME).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "runner/testing/text_pattern.h"
#include "selftest/approval.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

using runner::testing::TextPattern;

namespace fs = std::filesystem;

const fs::path k_trace_baselines = APPROVALS_DIR;

// A deliver without a sender that fails for want of the hint in the resolution error: one
// passing set-up run, then the failing run with input and a removed variable.
constexpr std::string_view k_resolution_case = "native_deliver_without_from_arg_resolution_error";

SuiteRun traced_run(const std::string& scenario, const std::vector<std::string>& cases,
                    const TempDir& tmpdir) {
    std::vector<std::string> args{"--test-threads", "1", "--exact"};
    args.insert(args.end(), cases.begin(), cases.end());
    return run_suite(
        NATIVE_VESK_SCENARIOS, args, tmpdir.path(),
        {{"SCENARIO", scenario}, {"NATIVE_VESK_TRACE", "1"}, {"NATIVE_VESK_KEEP_HOME", "1"}});
}

// The path after "home kept at ", or nullopt.
std::optional<fs::path> kept_home(const std::string& report) {
    const auto match = TextPattern("home kept at ([^\n]*)\n").search(report);
    if (!match) {
        return std::nullopt;
    }
    return fs::path((*match)[1]);
}

struct TraceApproval {
    const char* name;  // baseline: approvals/<name>.approved.txt
    const char* scenario;
    std::string failing_case;
};

// The whole trace of a failing case, compared with its baseline: the failing run's line,
// input, status and outputs, and for a receiver its start, its end and what it handed out.
TEST(FailureHelp, TraceOfAFailingCaseMatchesBaseline) {
    const TraceApproval approvals[] = {
        {"trace_run_to_completion", "deliver_no_hint", std::string(k_resolution_case)},
        {"trace_receiver", "spool_reply_to_only", "native_poll_and_deliver"},
    };
    for (const TraceApproval& approval : approvals) {
        TempDir tmpdir;
        const SuiteRun run = traced_run(approval.scenario, {approval.failing_case}, tmpdir);
        EXPECT_EQ(run.exit_code, 101) << approval.name;
        EXPECT_TRUE(matches_approved(k_trace_baselines, approval.name,
                                     approvable_runs(run.report, tmpdir.path())));
    }
}

// One failing and one passing case: only the failing case's home is left, at the printed path.
TEST(FailureHelp, KeepsTheHomeOfTheFailingCaseOnly) {
    TempDir tmpdir;
    const SuiteRun run = traced_run("deliver_no_hint",
                                    {std::string(k_resolution_case), "native_list_empty"}, tmpdir);
    ASSERT_EQ(run.exit_code, 101) << run.report;
    const std::optional<fs::path> home = kept_home(run.report);
    ASSERT_TRUE(home) << run.report;
    EXPECT_TRUE(home->is_absolute());
    EXPECT_EQ(home->parent_path(), fs::absolute(tmpdir.path()));
    EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{home->filename().string()});
    EXPECT_TRUE(fs::exists(*home / ".kvr/veskery/targetid/ready"));
}

// The failing run's line from the trace, pasted into `sh -c` with the scenario in the
// environment (and the same TMPDIR, where the scenario tool expects its home), repeats the run
// in the kept home: the same status and the same output.
TEST(FailureHelp, TracedLineRepeatsTheRunInTheKeptHome) {
    TempDir tmpdir;
    const SuiteRun run = traced_run("deliver_no_hint", {std::string(k_resolution_case)}, tmpdir);
    ASSERT_TRUE(kept_home(run.report)) << run.report;
    const auto traced = TextPattern(
                            "\n(printf [^\n]* deliver targetid < /dev/null|printf [^\n]* deliver "
                            "targetid)\n  stdin: [^\n]*\n  confined: [^\n]*\n"
                            "(?:  (?:namespaces|capabilities|Landlock|seccomp)[^\n]*\n)*  ended: "
                            "(exit status -?[0-9]+) "
                            "after [^\n]*\n"
                            "  stdout: ([^\n]*)\n  stderr: ([^\n]*)\n")
                            .search(run.report);
    ASSERT_TRUE(traced) << run.report;
    const std::vector<std::string>& found = *traced;

    platform::Command shell("/bin/sh");
    shell.arg("-c")
        .arg(found[1])
        .env("SCENARIO", "deliver_no_hint")
        .env("TMPDIR", tmpdir.path().string());
    const platform::Output again = platform::run(shell, std::nullopt, std::chrono::seconds(60));
    const auto shown = [](const std::string& bytes) {
        return '"' + TextPattern("\n").replace(bytes, "\\n") + '"';
    };
    EXPECT_EQ("exit status " + std::to_string(again.exit_code), found[2]);
    EXPECT_EQ(shown(again.stdout_bytes), found[3]);
    EXPECT_EQ(shown(again.stderr_bytes), found[4]);
}

}  // namespace
}  // namespace selftest
