// What a user sees of a broken tool without asking: after the report, on standard error, the tool
// runs that explain each failed case (how each ended, what it wrote), and the slow runs. The
// report on standard output stays what it is without them.
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/confinement.h"
#include "runner/testing/text_pattern.h"
#include "selftest/approval.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;

const fs::path k_failed_runs_baselines = APPROVALS_DIR;

// SCENARIO=rewrite_run: the run of the tool with the arguments `run` answers otherwise, as each
// of `changes` says (SCENARIO_EXIT, SCENARIO_STDOUT, SCENARIO_CRASH, ...).
Env rewrite(std::string run, std::initializer_list<std::pair<std::string, std::string>> changes) {
    Env env{{"SCENARIO", "rewrite_run"}, {"SCENARIO_RUN", std::move(run)}};
    for (const auto& [name, value] : changes) {
        env.emplace_back("SCENARIO_" + name, value);
    }
    return env;
}

struct BrokenTool {
    const char* name;  // baseline of standard error: approvals/failed_runs_<name>.approved.txt
    const char* case_name;
    Env env;
    int exit_code;
    // Whether the row's failure is a refusal by the confinement, which not every system offers.
    bool needs_confinement = false;
};

void PrintTo(const BrokenTool& tool, std::ostream* out) {
    *out << tool.name;
}

// Where a tool that ignores its home writes: outside every directory it may write to.
constexpr const char* k_outside = "<OUTSIDE>";

const BrokenTool k_broken_tools[] = {
    // The run that the failed check looked at crashed: the block names the signal.
    {"crash", "native_list_empty", rewrite("list", {{"CRASH", "1"}}), 101},
    // Exit 0 after an error: the tool's own words are on its standard error.
    {"exit_0_after_error", "native_deliver_no_target",
     rewrite("deliver nosuchid fromid", {{"EXIT", "0"}}), 101},
    // Output lost on the way out: 0 bytes to a pipe.
    {"output_lost", "native_session_resume_skip_worker",
     rewrite("session-resume", {{"STDOUT", ""}}), 101},
    // A tool that writes outside its home is refused, and says where.
    {"refused_write_outside_home",
     "native_stop_nonexistent",
     {{"SCENARIO", "stop_creates_outside"}, {"SCENARIO_PATH", k_outside}},
     101,
     true},
    // A receiver that handed out a deferred message at once and runs on: what the case read.
    {"receiver_runs_on",
     "deferred_send_does_not_wake_idle_poll",
     {{"SCENARIO", "deferred_echoed"}},
     101},
    // A passing case whose one run took over a second, with the threshold at one second.
    {"slow_passing_run", "native_stop_all",
     [] {
         Env env = rewrite("stop --all", {{"SLEEP_MS", "1100"}});
         env.emplace_back("NATIVE_VESK_SLOW_RUN", "1");
         return env;
     }(),
     0},
};

// Where the tools get namespaces of their own, everything outside the writable directories is
// read-only, and a write there is refused with those words in place of the baseline's.
std::string as_refused_without_namespaces(std::string errors) {
    static const bool namespaces_held = [] {
        const std::vector<platform::ConfinementLayer> layers = platform::confinement_layers();
        return !layers.empty() && !layers.front().missing;
    }();
    if (!namespaces_held) {
        return errors;
    }
    return runner::testing::TextPattern(R"((cannot create <OUTSIDE>: )Read-only file system)")
        .replace(errors, "$1Permission denied");
}

class FailedRuns : public testing::TestWithParam<BrokenTool> {};

// The notes compared whole; the report on standard output the same as with the notes turned off,
// which then leave standard error as it was.
TEST_P(FailedRuns, NotesAfterTheReportShowWhatTheToolDid) {
    const BrokenTool& tool = GetParam();
    if (const std::optional<std::string>& reason = platform::confinement_unavailable();
        reason && tool.needs_confinement) {
        GTEST_SKIP() << "without confinement (" << *reason
                     << ") nothing refuses the write outside the home: the tool's write succeeds "
                        "and the case passes";
    }
    TempDir tmpdir;
    TempDir outside;
    const fs::path outside_file = outside.path() / "file";
    // The notes as a user gets them, where the self-tests' environment turns them off.
    Env env{{"NATIVE_VESK_FAILED_RUNS", "1"}};
    env.insert(env.end(), tool.env.begin(), tool.env.end());
    for (auto& [name, value] : env) {
        if (value == k_outside) {
            value = outside_file.string();
        }
    }
    const std::vector<std::string> args{"--test-threads", "1", "--exact", tool.case_name};
    const SuiteRun shown = run_suite(NATIVE_VESK_SCENARIOS, args, tmpdir.path(), env);
    std::string errors = approvable_runs(shown.errors, tmpdir.path());
    for (std::size_t at = errors.find(outside_file.string()); at != std::string::npos;
         at = errors.find(outside_file.string())) {
        errors.replace(at, outside_file.string().size(), k_outside);
    }
    // The length of an output that names a masked path is the path's, which varies.
    errors = runner::testing::TextPattern(R"(\(a pipe, [0-9]+ bytes\)(: "[^\n]*<[A-Z]+>))")
                 .replace(errors, "(a pipe, <N> bytes)$1");
    EXPECT_EQ(shown.exit_code, tool.exit_code) << shown.report << shown.errors;
    EXPECT_TRUE(matches_approved(k_failed_runs_baselines, std::string("failed_runs_") + tool.name,
                                 as_refused_without_namespaces(errors)));

    env.emplace_back("NATIVE_VESK_FAILED_RUNS", "0");
    env.emplace_back("NATIVE_VESK_SLOW_RUN", "0");
    const SuiteRun hidden = run_suite(NATIVE_VESK_SCENARIOS, args, tmpdir.path(), env);
    EXPECT_EQ(masked(hidden.report), masked(shown.report));
    EXPECT_EQ(hidden.errors.find("tool run"), std::string::npos) << hidden.errors;
}

std::string row_name(const testing::TestParamInfo<BrokenTool>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(BrokenTools, FailedRuns, testing::ValuesIn(k_broken_tools), row_name);

}  // namespace
}  // namespace selftest
