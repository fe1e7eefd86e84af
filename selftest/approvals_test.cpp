// Whole reports of the built suites against their approved baselines (selftest/approvals/).
// Every run gets a fixed environment: one worker unless the case is about the default, colour
// off unless the case is about colour, capture on, no scenario, no terminal description.
#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "runner/testing/suite_command.h"
#include "selftest/approval.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;

constexpr std::chrono::seconds k_run_limit{180};

const fs::path k_baselines = APPROVALS_DIR;

// The failing scenario: a receiver hands out only the reply-to line of each message, which
// fails two cases with different messages.
constexpr const char* k_failing_scenario = "spool_reply_to_only";

struct Report {
    int exit_code = -1;
    std::string out;
    std::string err;
};

Report run(const std::string& program, const std::vector<std::string>& args, const TempDir& tmpdir,
           const Env& env) {
    platform::Command command = runner::testing::clean_suite_command(program);
    for (const std::string& arg : args) {
        command.arg(arg);
    }
    // HOME too, so that no description under ~/.terminfo takes part in the colour runs.
    use_temporary_directory(command, tmpdir.path());
    command.env("HOME", tmpdir.path().string());
    for (const auto& [name, value] : env) {
        command.env(name, value);
    }
    platform::Output output = platform::run(command, std::nullopt, k_run_limit);
    if (output.timed_out) {
        throw std::runtime_error(program + " did not finish within the time limit");
    }
    return Report{output.exit_code, std::move(output.stdout_bytes), std::move(output.stderr_bytes)};
}

std::string approvable(const std::string& text) {
    return normalise(text, BUILD_DIR);
}

struct Approval {
    const char* name;  // baseline: approvals/<name>.approved.txt
    const char* program;
    std::vector<std::string> args;
    Env env;
    int exit_code;
    bool runs_receivers = false;  // a run of every case, whose receivers wait through pauses
};

void PrintTo(const Approval& approval, std::ostream* out) {
    *out << approval.name;
}

const Env k_unstable{{"NATIVE_VESK_UNSTABLE", "1"}};
const Env k_failing{{"SCENARIO", k_failing_scenario}};
// The reports that need no receiver are rendered from cases without one: a receiver's timing is
// the one thing in a run that a loaded machine can upset.
constexpr const char* k_setup_failing_scenario = "setup_exit_1";
const Env k_setup_failing{{"SCENARIO", k_setup_failing_scenario}};
const Env k_unstable_setup_failing{{"NATIVE_VESK_UNSTABLE", "1"},
                                   {"SCENARIO", k_setup_failing_scenario}};
const Env k_xterm{{"TERM", "xterm-256color"}, {"SCENARIO", k_setup_failing_scenario}};

constexpr bool k_with_receivers = true;

const Approval k_runs[] = {
    {"full_run_one_worker",
     NATIVE_VESK_EXE,
     {"--color", "never", "--test-threads", "1"},
     {},
     0,
     k_with_receivers},
    {"failures_one_worker",
     NATIVE_VESK_SCENARIOS,
     {"--color", "never", "--test-threads", "1"},
     k_failing,
     101,
     k_with_receivers},
    {"failures_terse",
     NATIVE_VESK_SCENARIOS,
     {"--color", "never", "--test-threads", "1", "-q"},
     k_failing,
     101,
     k_with_receivers},
    // Successes come before failures, and a passing case that prints nothing has no block.
    {"show_output",
     NATIVE_VESK_SCENARIOS,
     {"--color", "never", "--test-threads", "1", "--show-output", "native_stop", "native_setup"},
     k_setup_failing,
     101},
    {"shuffle_seed_42",
     NATIVE_VESK_EXE,
     {"--color", "never", "-Z", "unstable-options", "--shuffle-seed", "42", "--test-threads", "1"},
     k_unstable,
     0,
     k_with_receivers},
    // A filter runs every case whose name holds it; with --exact only the case of that name.
    {"filter_in_several_names",
     NATIVE_VESK_EXE,
     {"--color", "never", "--test-threads", "1", "native_deliver"},
     {},
     0},
    {"filter_exact_name",
     NATIVE_VESK_EXE,
     {"--color", "never", "--test-threads", "1", "--exact", "native_deliver"},
     {},
     0},
    // One worker stops at the first failure: the selected cases after native_setup never start.
    {"fail_fast_one_worker",
     NATIVE_VESK_SCENARIOS,
     {"--color", "never", "--test-threads", "1", "-Z", "unstable-options", "--fail-fast",
      "native_s"},
     k_unstable_setup_failing,
     101},
    {"list_pretty", NATIVE_VESK_EXE, {"--list"}, {}, 0},
    {"list_terse", NATIVE_VESK_EXE, {"--list", "-q"}, {}, 0},
    {"list_nothing", NATIVE_VESK_EXE, {"--list", "no_such_case"}, {}, 0},
    {"empty_selection", NATIVE_VESK_EXE, {"--color", "never", "no_such_case"}, {}, 0},
    // The terse line holds 87 results, then the progress mark; the summary starts a new line.
    {"synthetic_terse_100",
     SYNTHETIC_SUITE_EXE,
     {"--color", "never", "-q", "--test-threads", "1"},
     {},
     0},
    // Escape bytes appear as "\e": green "ok", red "FAILED", and the description's reset.
    {"colour_xterm_256color",
     NATIVE_VESK_SCENARIOS,
     {"--color", "always", "--test-threads", "1", "native_stop", "native_setup"},
     k_xterm,
     101},
    {"colour_xterm_256color_terse",
     NATIVE_VESK_SCENARIOS,
     {"--color", "always", "--test-threads", "1", "-q", "native_stop", "native_setup"},
     k_xterm,
     101},
};

class Approvals : public testing::TestWithParam<Approval> {};

TEST_P(Approvals, ReportMatchesBaseline) {
    const Approval& approval = GetParam();
    TempDir tmpdir;
    const Report report = run(approval.program, approval.args, tmpdir, approval.env);
    EXPECT_TRUE(matches_approved(k_baselines, approval.name, approvable(report.out)));
    EXPECT_EQ(report.exit_code, approval.exit_code);
    EXPECT_EQ(report.err, "");
    // Every isolated home is gone once the run is over.
    EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
}

std::vector<Approval> runs_where_receivers_are(bool runs_receivers) {
    std::vector<Approval> chosen;
    std::copy_if(std::begin(k_runs), std::end(k_runs), std::back_inserter(chosen),
                 [runs_receivers](const Approval& approval) {
                     return approval.runs_receivers == runs_receivers;
                 });
    return chosen;
}

std::string baseline_name(const testing::TestParamInfo<Approval>& info) {
    return info.param.name;
}

// The build keeps the runs with receivers apart from other heavy tests.
INSTANTIATE_TEST_SUITE_P(Receivers, Approvals, testing::ValuesIn(runs_where_receivers_are(true)),
                         baseline_name);
INSTANTIATE_TEST_SUITE_P(Reports, Approvals, testing::ValuesIn(runs_where_receivers_are(false)),
                         baseline_name);

// The log file holds one line per outcome in the order of the results, with the time when times
// are reported; the report itself starts with the deprecation warning.
TEST(ApprovalsLogFile, LogAndReportMatchBaselines) {
    TempDir tmpdir;
    TempDir logdir;
    const fs::path log = logdir.path() / "run.log";
    const Report report =
        run(NATIVE_VESK_SCENARIOS,
            {"--color", "never", "--test-threads", "1", "--logfile", log.string(), "-Z",
             "unstable-options", "--report-time", "native_stop", "native_setup"},
            tmpdir, {{"NATIVE_VESK_UNSTABLE", "1"}, {"SCENARIO", k_setup_failing_scenario}});
    EXPECT_TRUE(matches_approved(k_baselines, "logfile_report", approvable(report.out)));
    EXPECT_TRUE(matches_approved(k_baselines, "logfile", approvable(platform::read_file(log))));
    EXPECT_EQ(report.exit_code, 101);
    EXPECT_EQ(report.err, "");
}

}  // namespace
}  // namespace selftest
