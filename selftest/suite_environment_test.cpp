// Whole-suite runs against stand-in tools: which environment each tool run gets, the run failure
// of every case when the tool cannot be started, and that no isolated home outlives its case.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runner/testing/text_pattern.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

using runner::testing::TextPattern;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << "cannot read " << path;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every tool run of every case, in order, with the VESK_SESSION_ID it saw: the suite's own value
// reaches every run except the commands under test of the identity-resolution and live cases,
// and it is still there for the cases that run after those.
TEST(SuiteEnvironment, SessionIdIsRemovedOnlyFromTheCommandsThatNameIt) {
    TempDir tmpdir;
    // In the suite's temporary directory, where a confined tool may write.
    const std::filesystem::path log = tmpdir.path() / "runs.log";
    const SuiteRun run = run_suite(NATIVE_VESK_SCENARIOS, {"--test-threads", "1"}, tmpdir.path(),
                                   {{"SCENARIO", "record_env"},
                                    {"SCENARIO_LOG", log.string()},
                                    {"VESK_SESSION_ID", "suite-session"}});
    EXPECT_EQ(run.exit_code, 0) << run.report << run.errors;
    EXPECT_EQ(read_file(log), read_file(SELFTEST_TESTDATA "/record_env.golden"));
}

// Every case's first run fails with the case's own run-failure message when the tool is missing.
TEST(SuiteEnvironment, MissingToolFailsEveryCaseWithItsRunFailure) {
    const std::string error = ": No such file or directory (os error 2)";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"deferred_send_does_not_wake_idle_poll", "failed to spawn poll parent" + error},
        {"native_cleanup_session_empty", "failed to run vesk cleanup-session" + error},
        {"native_deliver", "setup recvr failed" + error},
        {"native_deliver_no_target", "deliver_no_target failed" + error},
        {"native_deliver_with_both_args_backward_compat", "setup failed" + error},
        {"native_deliver_without_from_arg_resolution_error", "setup failed" + error},
        {"native_list_empty", "failed to run vesk list" + error},
        {"native_live_commune_with_explicit_id", "setup failed" + error},
        {"native_live_commune_without_self_id_resolution_error",
         "commune without self_id failed" + error},
        {"native_live_psyche_download_without_self_id_resolution_error",
         "psyche-download without self_id failed" + error},
        {"native_live_signoff_with_true_as_first_arg", "signoff true failed" + error},
        {"native_poll_and_deliver", "failed to spawn poll" + error},
        {"native_reboot_without_id_resolution_error", "reboot without id failed" + error},
        {"native_reply", "unexpected error result" + error},
        {"native_reply_without_my_id_resolution_error", "reply without my_id failed" + error},
        {"native_send_without_from_resolution_error", "send without from failed" + error},
        {"native_session_resume_empty", "failed to run vesk session-resume" + error},
        {"native_session_resume_skip_worker", "failed to run vesk session-resume" + error},
        {"native_setup", "failed to run vesk setup testid" + error},
        {"native_spool_fallback", "setup spooltest failed" + error},
        {"native_stop_all", "failed to run vesk stop --all" + error},
        {"native_stop_nonexistent", "failed to run vesk stop nosuchid" + error},
    };
    TempDir tmpdir;
    const SuiteRun run = run_suite(NATIVE_VESK_MISSING_TOOL, {}, tmpdir.path());
    EXPECT_EQ(run.exit_code, 101) << run.report << run.errors;
    for (const auto& [name, message] : expected) {
        EXPECT_EQ(failure_message(run.report, name), message) << name;
    }
}

// A relative TMPDIR still gives every tool an absolute home (the scenario tool checks it).
TEST(SuiteEnvironment, RelativeTemporaryDirectoryGivesAbsoluteHomes) {
    TempDir tmpdir;
    const std::filesystem::path relative =
        std::filesystem::relative(tmpdir.path(), std::filesystem::current_path());
    ASSERT_TRUE(relative.is_relative());
    const SuiteRun run = run_suite(NATIVE_VESK_SCENARIOS, {"--exact", "native_setup"}, relative);
    EXPECT_EQ(run.exit_code, 0) << run.report << run.errors;
    EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
}

// An empty TMPDIR counts as unset, as it does for most programs: the homes go to the system's
// temporary directory, and the tool finds its home there too.
TEST(SuiteEnvironment, EmptyTemporaryDirectoryCountsAsUnset) {
    TempDir tmpdir;
    const SuiteRun run = run_suite(NATIVE_VESK_SCENARIOS, {"--exact", "native_setup"},
                                   tmpdir.path(), {{"TMPDIR", ""}});
    EXPECT_EQ(run.exit_code, 0) << run.report << run.errors;
    EXPECT_EQ(run.errors, "");
}

// A malformed setting of the suite stops run control once, on the main thread, before any case.
TEST(SuiteEnvironment, MalformedSettingStopsTheRunBeforeAnyCase) {
    struct Case {
        const char* variable;
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"NATIVE_VESK_TOOL_TIMEOUT", "1.5",
         "NATIVE_VESK_TOOL_TIMEOUT must be a whole number of seconds (0 for no limit), got: 1.5"},
        {"NATIVE_VESK_CONFINE", "yes",
         "NATIVE_VESK_CONFINE must be 1 (confine the tool, the default) or 0 (do not), got: yes"},
        {"NATIVE_VESK_CONFINE", "",
         "NATIVE_VESK_CONFINE must be 1 (confine the tool, the default) or 0 (do not), got: "},
        {"NATIVE_VESK_FAILED_RUNS", "yes",
         "NATIVE_VESK_FAILED_RUNS must be 1 (show the tool runs of each failed case, the "
         "default) or 0 (do not), got: yes"},
        {"NATIVE_VESK_SLOW_RUN", "2.5",
         "NATIVE_VESK_SLOW_RUN must be a whole number of seconds up to 86400 (0 shows no slow "
         "run), got: 2.5"},
        {"NATIVE_VESK_SLOW_RUN", "86401",
         "NATIVE_VESK_SLOW_RUN must be a whole number of seconds up to 86400 (0 shows no slow "
         "run), got: 86401"},
        {"NATIVE_VESK_TRACE_FILE", "/nonexistent/trace.txt",
         "NATIVE_VESK_TRACE_FILE: cannot write /nonexistent/trace.txt: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir tmpdir;
        const SuiteRun run =
            run_suite(NATIVE_VESK_SCENARIOS, {}, tmpdir.path(), {{c.variable, c.value}});
        EXPECT_EQ(run.exit_code, 101);
        EXPECT_EQ(run.report, "");
        const TextPattern location(R"(tests/native_vesk\.cpp:\d+:\d+:)");
        EXPECT_EQ(location.replace(run.errors, "tests/native_vesk.cpp:L:C:"),
                  "\nthread 'main' (1) panicked at tests/native_vesk.cpp:L:C:\n" +
                      std::string(c.message) +
                      "\nnote: run with `NATIVE_VESK_BACKTRACE=1` environment variable to display "
                      "a backtrace\n");
    }
}

struct CleanupCase {
    const char* scenario;
    int exit_code;
};

void PrintTo(const CleanupCase& cleanup, std::ostream* out) {
    *out << "SCENARIO=" << cleanup.scenario;
}

class HomeCleanup : public testing::TestWithParam<CleanupCase> {};

// Homes are removed after passing cases and after failing ones, also when the tool filled them.
TEST_P(HomeCleanup, LeavesNothingInTheTemporaryDirectory) {
    TempDir tmpdir;
    const SuiteRun run =
        run_suite(NATIVE_VESK_SCENARIOS, {}, tmpdir.path(), {{"SCENARIO", GetParam().scenario}});
    EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.report << run.errors;
    EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Scenarios, HomeCleanup,
                         testing::Values(CleanupCase{"", 0}, CleanupCase{"all_fail", 101}),
                         [](const testing::TestParamInfo<CleanupCase>& info) {
                             return info.param.exit_code == 0 ? std::string("all_pass")
                                                              : std::string("all_fail");
                         });

}  // namespace
}  // namespace selftest
