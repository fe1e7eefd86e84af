// The suite against a tool that misbehaves in one chosen way: each scenario runs one case by its
// exact name and compares the whole failure message that the report shows, or checks that the
// case passes where a misbehaviour must be tolerated.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "selftest/suite_run.h"

namespace selftest {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs the suite once for each table entry against a tool that environment variables tell to
// misbehave, and checks the suite's verdict word for word. An entry's variables and its SCENARIO
// value go to run_suite, which runs the one named case with a fresh temporary directory; the test
// body then compares the exit code, the failure message or the passing line, and what is left in
// that directory. rewrite and not_equal build the variables and the expected text that many
// entries share. is_timed splits the table into the two instantiations at the end, which use the
// same test body and take their test names from the titles.
struct Scenario {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores, as GoogleTest demands of parameter names. k_sleeping_titles also selects
    // entries by this text, so a renamed entry must be renamed there too.
    const char* title;
    // The value of SCENARIO for the run. Entries may share one: poll_never_wakes serves both
    // receiver_hangs and receiver_not_woken, which run different cases and expect different
    // messages.
    const char* scenario;
    // Goes to the suite after --exact and is then looked up in the report, so it must be the
    // case's full name. is_timed also compares it with k_receiver_cases.
    const char* test_case;
    // Variables for this run besides SCENARIO, which the test body adds. A
    // NATIVE_VESK_TOOL_TIMEOUT among them also makes the entry a timed one, unless its title is in
    // k_sleeping_titles.
    Env env;
    // The whole message, compared for equality and not searched for, so a line feed that the
    // tool's output leaves at the end belongs to it.
    std::optional<std::string> failure;  // nullopt: the case passes
};

// SCENARIO=rewrite_run: the run of the tool with the arguments `run` gives, in place of its own,
// each of EXIT, STDERR and STDOUT that `changes` names.
Env rewrite(std::string run, std::initializer_list<std::pair<std::string, std::string>> changes) {
    // The arguments stand in one string with single spaces between them, as in "deliver recvr
    // senderid". rewrite("list", {{"EXIT", "1"}}) gives SCENARIO_RUN=list and SCENARIO_EXIT=1, and
    // the entry itself must name rewrite_run as its scenario.
    Env env{{"SCENARIO_RUN", std::move(run)}};
    // A stream that is not listed gets no variable at all, which differs from an empty text: that
    // would be set as an empty variable. The names are not checked here, so a misspelt one just
    // makes another variable.
    for (const auto& [stream, text] : changes) {
        env.emplace_back("SCENARIO_" + stream, text);
    }
    return env;
}

// Builds the message of a failed equality check. The order of the numbers matters: left is what
// the tool returned and right is what the case wanted, so a run that exits 1 where 0 is due is
// not_equal(message, 1, 0).
std::string not_equal(const std::string& message, int left, int right) {
    // An empty message drops the colon as well, which spool_delivery_exits_1 relies on: it expects
    // "failed" followed directly by the line feed. The extra space before "right" belongs to the
    // expected text and lines the two numbers up.
    return "assertion `left == right` failed" + (message.empty() ? "" : ": " + message) +
           "\n  left: " + std::to_string(left) + "\n right: " + std::to_string(right);
}

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Scenario. Without it the parameter would be printed as raw bytes in listings and failures.
void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.title;
}

// The UTF-8 form of U+FFFD, the replacement character. The invalid_utf8_on_stderr entry expects
// exactly one of them between "No vesk" and "s.", so the report must show the rest of the line
// unchanged around it.
const std::string k_replacement = "\xEF\xBF\xBD";

// What every time-limit message says after the limit: how to change it and how to see more.
const std::string k_time_limit_help =
    " (NATIVE_VESK_TOOL_TIMEOUT sets the limit in seconds, 0 for none; NATIVE_VESK_TRACE=1 shows "
    "every tool run and its output)";

// The entries are built at program start, in order of declaration within this file, so
// k_replacement and k_time_limit_help must stay above the table that copies them. An entry that
// sets a time limit repeats it in its message: tool_hangs sets "1" and expects "within 1 s", so
// both have to change together. A new entry needs no registration elsewhere; is_timed places it by
// its case and its variables, and only a title in k_sleeping_titles overrides that.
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
    // Every other check of every case, failed by one run that answers otherwise.
    {"list_exits_1", "rewrite_run", "native_list_empty", rewrite("list", {{"EXIT", "1"}}),
     not_equal("list empty should exit 0", 1, 0)},
    {"setup_lacks_ready_marker", "rewrite_run", "native_setup",
     rewrite("setup testid", {{"STDERR", "ready:testid\n"}}),
     "setup stderr should contain 'READY:testid', got: ready:testid\n"},
    {"stop_lacks_id", "rewrite_run", "native_stop_nonexistent",
     rewrite("stop nosuchid", {{"STDERR", "STOPPED:\n"}}),
     "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: STOPPED:\n"},
    {"stop_all_exits_1", "rewrite_run", "native_stop_all", rewrite("stop --all", {{"EXIT", "1"}}),
     not_equal("stop --all should exit 0", 1, 0)},
    {"stop_all_lacks_marker", "rewrite_run", "native_stop_all",
     rewrite("stop --all", {{"STDERR", "stopped:all\n"}}),
     "stop_all stderr should contain 'STOPPED:all', got: stopped:all\n"},
    {"cleanup_session_exits_1", "rewrite_run", "native_cleanup_session_empty",
     rewrite("cleanup-session", {{"EXIT", "1"}}),
     not_equal("cleanup-session empty should exit 0", 1, 0)},
    {"session_resume_exits_1", "rewrite_run", "native_session_resume_empty",
     rewrite("session-resume", {{"EXIT", "1"}}),
     not_equal("session-resume empty should exit 0", 1, 0)},
    {"deliver_exits_1", "rewrite_run", "native_deliver",
     rewrite("deliver recvr senderid", {{"EXIT", "1"}}), not_equal("deliver should exit 0", 1, 0)},
    {"deliver_lacks_marker", "rewrite_run", "native_deliver",
     rewrite("deliver recvr senderid", {{"STDERR", "SENT:recv\n"}}),
     "deliver stderr should contain 'SENT:recvr', got: SENT:recv\n"},
    {"deliver_to_nonexistent_exits_0", "rewrite_run", "native_deliver_no_target",
     rewrite("deliver nosuchid fromid", {{"EXIT", "0"}}),
     not_equal("deliver to nonexistent should exit 1", 0, 1)},
    {"deliver_to_nonexistent_lacks_marker", "rewrite_run", "native_deliver_no_target",
     rewrite("deliver nosuchid fromid", {{"STDERR", "NO_PERCH:\n"}}),
     "deliver_no_target stderr should contain 'NO_PERCH:nosuchid', got: NO_PERCH:\n"},
    {"reply_lacks_marker", "rewrite_run", "native_reply",
     rewrite("reply target replier", {{"STDERR", "REPLIED\nNO_MESSAGES\n"}}),
     "reply stderr should contain REPLIED or NO_MESSAGES, got: REPLIED\nNO_MESSAGES\n"},
    {"session_resume_lacks_listener", "rewrite_run", "native_session_resume_skip_worker",
     rewrite("session-resume", {{"STDOUT", "testbir\n"}}),
     "session-resume should include normal perch 'testbird', got: testbir\n"},
    {"delivery_to_receiver_lacks_marker", "rewrite_run", "native_poll_and_deliver",
     rewrite("deliver p2ptest sender", {{"STDERR", "SENT:\n"}}),
     "deliver should confirm SENT:p2ptest, got: SENT:\n"},
    {"receiver_hands_out_another_message", "rewrite_run", "native_poll_and_deliver",
     rewrite("poll p2ptest --setup --once", {{"STDOUT", "hello via udp\n"}}),
     "poll should have received the message, got stdout: hello via udp\n"},
    {"deferred_send_exits_1", "rewrite_run", "deferred_send_does_not_wake_idle_poll",
     rewrite("send parent notifier --deferred", {{"EXIT", "1"}, {"STDERR", "refused\n"}}),
     not_equal("vesk send --deferred should exit 0; stderr: refused\n", 1, 0)},
    {"normal_send_exits_1", "rewrite_run", "deferred_send_does_not_wake_idle_poll",
     rewrite("send parent notifier", {{"EXIT", "1"}, {"STDERR", "refused\n"}}),
     not_equal("vesk send (normal) should exit 0; stderr: refused\n", 1, 0)},
    {"woken_receiver_lacks_normal_message", "rewrite_run", "deferred_send_does_not_wake_idle_poll",
     rewrite("poll parent --setup --once", {{"STDOUT", "DEFERRED_NOTICE\n"}}),
     "poll must deliver REAL_MESSAGE on normal send; got: DEFERRED_NOTICE\n"},
    {"spool_delivery_exits_1", "rewrite_run", "native_spool_fallback",
     rewrite("deliver spooltest sender2", {{"EXIT", "1"}}), not_equal("", 1, 0)},
    {"spool_receiver_names_another_sender", "rewrite_run", "native_spool_fallback",
     rewrite("poll spooltest --once", {{"STDOUT", "spooled\n__REPLY_TO__:sender\n"}}),
     "poll should have received the spooled message, got stdout: spooled\n"
     "__REPLY_TO__:sender\n"},
    {"deliver_without_sender_exits_0", "rewrite_run",
     "native_deliver_without_from_arg_resolution_error",
     rewrite("deliver targetid", {{"EXIT", "0"}}),
     not_equal("deliver without from should exit 1 when resolution fails", 0, 1)},
    {"deliver_without_sender_lacks_resolution_error", "rewrite_run",
     "native_deliver_without_from_arg_resolution_error",
     rewrite("deliver targetid", {{"STDERR", "could not determine your perch; vesk send\n"}}),
     "deliver without from stderr should contain resolution error, got: could not determine "
     "your perch; vesk send\n"},
    {"deliver_with_both_args_exits_1", "rewrite_run",
     "native_deliver_with_both_args_backward_compat",
     rewrite("deliver recvbc frombc", {{"EXIT", "1"}}),
     not_equal("deliver with both args should exit 0", 1, 0)},
    {"deliver_with_both_args_lacks_marker", "rewrite_run",
     "native_deliver_with_both_args_backward_compat",
     rewrite("deliver recvbc frombc", {{"STDERR", "SENT:frombc\n"}}),
     "deliver with both args should succeed, got: SENT:frombc\n"},
    {"reply_without_own_id_exits_0", "rewrite_run", "native_reply_without_my_id_resolution_error",
     rewrite("reply sometarget", {{"EXIT", "0"}}),
     not_equal("reply without my_id should exit 1 when resolution fails", 0, 1)},
    {"reply_without_own_id_lacks_resolution_error", "rewrite_run",
     "native_reply_without_my_id_resolution_error",
     rewrite("reply sometarget", {{"STDERR", "Could not determine your id\n"}}),
     "reply without my_id should show resolution error, got: Could not determine your id\n"},
    {"send_without_sender_exits_0", "rewrite_run", "native_send_without_from_resolution_error",
     rewrite("send sometarget", {{"EXIT", "0"}}),
     not_equal("send without from should exit 1 when resolution fails", 0, 1)},
    {"send_without_sender_lacks_resolution_error", "rewrite_run",
     "native_send_without_from_resolution_error",
     rewrite("send sometarget", {{"STDERR", "Could not determine your\nperch\n"}}),
     "send without from should show resolution error, got: Could not determine your\nperch\n"},
    {"reboot_lacks_resolution_error", "rewrite_run", "native_reboot_without_id_resolution_error",
     rewrite("reboot", {{"STDERR", "could not determine your perch\n"}}),
     "reboot without id should show resolution error, got: could not determine your perch\n"},
    {"commune_without_own_id_shows_usage", "rewrite_run",
     "native_live_commune_without_self_id_resolution_error",
     rewrite("live commune hello", {{"STDERR", "Usage: vesk live commune <id>\n"}}),
     "commune without self_id should not produce an argument-parser usage error, got: Usage: "
     "vesk live commune <id>\n"},
    {"commune_with_explicit_id_shows_usage", "rewrite_run", "native_live_commune_with_explicit_id",
     rewrite("live commune communer", {{"STDERR", "COMMUNED\nUsage: vesk live commune\n"}}),
     "commune with explicit id should not produce usage error, got: COMMUNED\nUsage: vesk live "
     "commune\n"},
    {"psyche_download_without_own_id_exits_0", "rewrite_run",
     "native_live_psyche_download_without_self_id_resolution_error",
     rewrite("live psyche-download", {{"EXIT", "0"}}),
     not_equal("psyche-download without self_id should exit 1 when resolution fails", 0, 1)},
    {"psyche_download_without_own_id_lacks_resolution_error", "rewrite_run",
     "native_live_psyche_download_without_self_id_resolution_error",
     rewrite("live psyche-download", {{"STDERR", "no perch\n"}}),
     "psyche-download without self_id should show resolution error, got: no perch\n"},
    {"psyche_download_without_own_id_shows_usage", "rewrite_run",
     "native_live_psyche_download_without_self_id_resolution_error",
     rewrite("live psyche-download",
             {{"STDERR", "Could not determine your perch\nUsage: vesk live psyche-download\n"}}),
     "psyche-download without self_id should not show an argument-parser usage error, got: "
     "Could not determine your perch\nUsage: vesk live psyche-download\n"},
    {"signoff_true_exits_0", "rewrite_run", "native_live_signoff_with_true_as_first_arg",
     rewrite("live signoff true", {{"EXIT", "0"}}),
     not_equal("signoff true should exit 1 when resolution fails", 0, 1)},
    {"signoff_true_lacks_resolution_error", "rewrite_run",
     "native_live_signoff_with_true_as_first_arg",
     rewrite("live signoff true", {{"STDERR", "signed off\n"}}),
     "signoff true should attempt resolution and show error, got: signed off\n"},
    {"signoff_true_shows_usage", "rewrite_run", "native_live_signoff_with_true_as_first_arg",
     rewrite("live signoff true", {{"STDERR", "Could not determine your perch\nUsage: vesk\n"}}),
     "signoff true should not show an argument-parser usage error, got: Could not determine "
     "your perch\nUsage: vesk\n"},
};

// Has no state of its own: the directory and the variables are made inside the test body, so no
// scenario can see what another one left.
class ScenarioTest : public testing::TestWithParam<Scenario> {};

// The body has two branches, for a case that must fail and for one that must pass, and a final
// check for both. The checks are EXPECT and not ASSERT, so one failing run shows a wrong exit
// code, a wrong message and leftovers together.
TEST_P(ScenarioTest, ReportsTheExactFailure) {
    const Scenario& scenario = GetParam();
    // Must outlive the run, because its entries are looked at after the suite has ended.
    TempDir tmpdir;
    // A copy, since the parameter is const and shared with the instantiation.
    Env env = scenario.env;
    // Added here for each entry, so the table names the scenario once and its variable lists never
    // have to repeat it.
    env.emplace_back("SCENARIO", scenario.scenario);
    // The exact match matters because some case names begin with another's: native_deliver is also
    // the start of native_deliver_no_target and native_deliver_with_both_args_backward_compat,
    // whose results would otherwise mix with the one under test.
    const SuiteRun run =
        run_suite(NATIVE_VESK_SCENARIOS, {"--exact", scenario.test_case}, tmpdir.path(), env);
    // Tests whether a message is present, not whether it is empty: an entry with an empty string
    // would still expect a failing case.
    if (scenario.failure) {
        // 101 is the exit code expected of a suite run with a failed case. Any other code, 0
        // included, means that the run ended in another way; the report and the error output are
        // then printed to show how.
        EXPECT_EQ(run.exit_code, 101) << run.report << run.errors;
        // The exit code does not say which check failed, so the message has to be compared too.
        // For list_exits_1 it must be the equality text with left 1 and right 0; the case failing
        // at a different check makes this line fail.
        EXPECT_EQ(failure_message(run.report, scenario.test_case), scenario.failure) << run.report;
    } else {
        // Reached by entries with nullopt, such as spool_receiver_names_sender_only, where the
        // tool's different answer must be accepted by the case.
        EXPECT_EQ(run.exit_code, 0) << run.report << run.errors;
        // The exit code does not name a case, so the report must also hold the line of this one,
        // for example "test native_spool_fallback ... ok". The line feed at the end makes sure
        // that nothing follows the "ok".
        EXPECT_NE(run.report.find("test " + std::string(scenario.test_case) + " ... ok\n"),
                  std::string::npos)
            << run.report;
    }
    // The case's home is gone, whatever the tool did.
    EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
}

// The cases that wait for a receiver through fixed pauses.
const std::set<std::string> k_receiver_cases = {"deferred_send_does_not_wake_idle_poll",
                                                "native_poll_and_deliver", "native_spool_fallback"};

// Scenarios whose tool hangs, or holds its output, until their 10 s limit ends it: whatever the
// case does before takes a fraction of the limit on a loaded machine, and the wait itself is a
// sleep, so they need the time but not a quiet machine.
const std::set<std::string> k_sleeping_titles = {"receiver_hangs",
                                                 "tool_ends_leaving_its_output_held"};

// A timed scenario's outcome depends on how fast the machine is: its case waits for a receiver,
// or its tool runs against a time limit. The build keeps these apart from other heavy tests.
bool is_timed(const Scenario& scenario) {
    // Has to come before the other two tests, which would both claim receiver_hangs: its case is
    // native_spool_fallback and it sets a limit of 10 s. The other title,
    // tool_ends_leaving_its_output_held, would be claimed by its limit alone.
    if (k_sleeping_titles.contains(scenario.title)) {
        return false;
    }
    // Either reason is enough. tool_hangs runs a case without a receiver but sets a limit, so it
    // is timed; spool_delivery_exits_1 sets no limit but runs native_spool_fallback, so it is
    // timed as well. list_exits_1 meets neither and is not.
    return k_receiver_cases.contains(scenario.test_case) ||
           std::any_of(scenario.env.begin(), scenario.env.end(), [](const auto& variable) {
               // Only the name counts, not the value, so an entry that set the limit to 0, which
               // means none, would be timed too.
               return variable.first == "NATIVE_VESK_TOOL_TIMEOUT";
           });
}

// Called once with true and once with false, it gives two halves of the table that share no entry
// and leave none out, because is_timed gives one answer for each. Within a half the order of the
// table is kept.
std::vector<Scenario> scenarios_where_timed_is(bool timed) {
    std::vector<Scenario> chosen;
    // Compares with the wanted answer instead of testing for true, so that one function serves
    // both halves. The entries are copied and the table stays as it is.
    std::copy_if(std::begin(k_scenarios), std::end(k_scenarios), std::back_inserter(chosen),
                 [timed](const Scenario& scenario) { return is_timed(scenario) == timed; });
    return chosen;
}

// GoogleTest calls this for each parameter and would otherwise number the tests. With it, a test
// is named after its title, and moving entries within the table changes no name.
std::string title(const testing::TestParamInfo<Scenario>& info) {
    return info.param.title;
}

// The prefix is part of the full name, as in Timed/ScenarioTest.ReportsTheExactFailure/tool_hangs,
// so a filter on "Timed/" picks the tests that need a quiet machine.
INSTANTIATE_TEST_SUITE_P(Timed, ScenarioTest, testing::ValuesIn(scenarios_where_timed_is(true)),
                         title);
// The other half, which includes the two sleeping titles: they take about 10 s each but do not
// depend on the machine's speed.
INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioTest,
                         testing::ValuesIn(scenarios_where_timed_is(false)), title);

}  // namespace
}  // namespace selftest
