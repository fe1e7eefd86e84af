// The suite against a tool that misbehaves in one chosen way: each scenario runs one case by its
// exact name and compares the whole failure message that the report shows, or checks that the
// case passes where a misbehaviour must be tolerated.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "selftest/suite_run.h"

namespace selftest {
namespace {

struct Scenario {
    const char* title;
    const char* scenario;
    const char* test_case;
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::string> failure;  // nullopt: the case passes
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.title;
}

const std::string k_replacement = "\xEF\xBF\xBD";

// What every time-limit message says after the limit: how to change it and how to see more.
const std::string k_time_limit_help =
    " (NATIVE_VESK_TOOL_TIMEOUT sets the limit in seconds, 0 for none; NATIVE_VESK_TRACE=1 shows "
    "every tool run and its output)";

const Scenario k_scenarios[] = {
    {"list_writes_one_line_feed",
     "list_stdout_newline",
     "native_list_empty",
     {},
     "list empty stdout should be empty"},
    {"setup_exits_1",
     "setup_exit_1",
     "native_setup",
     {},
     "assertion `left == right` failed: setup should exit 0\n  left: 1\n right: 0"},
    {"setup_creates_no_ready_file",
     "setup_no_ready_file",
     "native_setup",
     {},
     "assertion failed: path_exists(home.path() / \".kvr/veskery/testid/ready\")"},
    // A ready file that cannot be looked at does not exist: the case's own check fails.
    {"setup_leaves_ready_as_link_loop",
     "setup_ready_link_loop",
     "native_setup",
     {},
     "assertion failed: path_exists(home.path() / \".kvr/veskery/testid/ready\")"},
    {"invalid_utf8_on_stderr",
     "stderr_invalid_utf8",
     "native_list_empty",
     {},
     "list_empty stderr should contain 'No vesks.', got: No vesk" + k_replacement + "s.\n"},
    {"tool_hangs",
     "hang",
     "native_deliver_no_target",
     {{"NATIVE_VESK_TOOL_TIMEOUT", "1"}},
     "vesk deliver nosuchid fromid did not finish within 1 s" + k_time_limit_help},
    // The limit covers the set-up and the delivery before the receiver too, which must not
    // reach it on a loaded machine: only the receiver's hang may.
    {"receiver_hangs",
     "poll_never_wakes",
     "native_spool_fallback",
     {{"NATIVE_VESK_TOOL_TIMEOUT", "10"}},
     "receiver vesk poll spooltest --once did not finish within 10 s" + k_time_limit_help},
    // The limit covers the tool's start, the holder's and the tool's exit, which must not reach
    // it on a loaded machine: only the holder, which lives for 20 s, may.
    {"tool_ends_leaving_its_output_held",
     "exit_leaving_holder",
     "native_deliver_no_target",
     {{"NATIVE_VESK_TOOL_TIMEOUT", "10"}},
     "vesk deliver nosuchid fromid ended, but its output was still held open after 10 s" +
         k_time_limit_help},
    {"woken_receiver_leaves_its_output_held",
     "wake_leaving_holder",
     "deferred_send_does_not_wake_idle_poll",
     {{"NATIVE_VESK_TOOL_TIMEOUT", "10"}},
     "receiver vesk poll parent --setup --once ended, but its standard output was still held "
     "open after 10 s" +
         k_time_limit_help +
         "; captured stdout: DEFERRED_NOTICE\n__REPLY_TO__:notifier\nREAL_MESSAGE\n"
         "__REPLY_TO__:notifier\n"},
    {"deferred_send_wakes_receiver",
     "deferred_wakes",
     "deferred_send_does_not_wake_idle_poll",
     {},
     "poll child exited early after deferred send (status: ExitStatus(ExitStatus(0))); stdout "
     "captured: DEFERRED_NOTICE\n__REPLY_TO__:notifier\n"},
    {"receiver_ends_in_quiet_window",
     "poll_exits_early",
     "deferred_send_does_not_wake_idle_poll",
     {},
     "poll child exited early after deferred send (status: ExitStatus(ExitStatus(3))); stdout "
     "captured: waiting for parent\n"},
    {"receiver_shows_deferred_message",
     "deferred_echoed",
     "deferred_send_does_not_wake_idle_poll",
     {},
     "deferred send must not wake idle poll, but stdout contained DEFERRED_NOTICE: "
     "DEFERRED_NOTICE\n"},
    {"receiver_not_woken",
     "poll_never_wakes",
     "deferred_send_does_not_wake_idle_poll",
     {},
     "normal send did not wake poll within 2 s; captured stdout: "},
    {"receiver_exits_2",
     "poll_exit_2",
     "deferred_send_does_not_wake_idle_poll",
     {},
     "poll should exit successfully; got: ExitStatus(ExitStatus(2))"},
    {"wake_hands_out_normal_message_only",
     "wake_normal_only",
     "deferred_send_does_not_wake_idle_poll",
     {},
     "on wake, poll should drain all messages incl. deferred; got: "
     "REAL_MESSAGE\n__REPLY_TO__:notifier\n"},
    // The carriage return goes with the line feed, and collection stops at the invalid line.
    {"receiver_line_endings_and_invalid_line",
     "wake_crlf_invalid",
     "deferred_send_does_not_wake_idle_poll",
     {},
     "on wake, poll should drain all messages incl. deferred; got: REAL_MESSAGE\n"},
    {"resolution_error_without_hint",
     "deliver_no_hint",
     "native_deliver_without_from_arg_resolution_error",
     {},
     "error should contain command hint, got: Could not determine your perch (VESK_SESSION_ID is "
     "not set)\n"},
    {"resolution_exit_0",
     "resolution_exit_0",
     "native_reboot_without_id_resolution_error",
     {},
     "assertion `left == right` failed: reboot without id should exit 1 when resolution fails\n"
     "  left: 0\n right: 1"},
    {"lower_case_usage_without_id",
     "commune_lower_usage",
     "native_live_commune_without_self_id_resolution_error",
     {},
     "commune without self_id should not produce an argument-parser usage error, got: usage: vesk "
     "live commune <id>\n"},
    {"lower_case_usage_with_explicit_id",
     "commune_lower_usage",
     "native_live_commune_with_explicit_id",
     {},
     std::nullopt},
    {"session_resume_lists_worker",
     "resume_lists_worker",
     "native_session_resume_skip_worker",
     {},
     "session-resume should NOT include worker perch 'testbird-w1', got: testbird\ntestbird-w1\n"},
    {"spool_receiver_names_sender_only",
     "spool_reply_to_only",
     "native_spool_fallback",
     {},
     std::nullopt},
};

class ScenarioTest : public testing::TestWithParam<Scenario> {};

TEST_P(ScenarioTest, ReportsTheExactFailure) {
    const Scenario& scenario = GetParam();
    TempDir tmpdir;
    std::vector<std::pair<std::string, std::string>> env = scenario.env;
    env.emplace_back("SCENARIO", scenario.scenario);
    const SuiteRun run =
        run_suite(NATIVE_VESK_SCENARIOS, {"--exact", scenario.test_case}, tmpdir.path(), env);
    if (scenario.failure) {
        EXPECT_EQ(run.exit_code, 101) << run.report << run.errors;
        EXPECT_EQ(failure_message(run.report, scenario.test_case), scenario.failure) << run.report;
    } else {
        EXPECT_EQ(run.exit_code, 0) << run.report << run.errors;
        EXPECT_NE(run.report.find("test " + std::string(scenario.test_case) + " ... ok\n"),
                  std::string::npos)
            << run.report;
    }
    // The case's home is gone, whatever the tool did.
    EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioTest, testing::ValuesIn(k_scenarios),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.title);
                         });

}  // namespace
}  // namespace selftest
