// One ctest test per case: the cases that the build registers, and a scenario suite registered
// the same way in a test directory of its own, where one misbehaviour fails one case's test only.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/process.h"
#include "runner/testing/text_pattern.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

using runner::testing::TextPattern;

constexpr std::chrono::seconds k_ctest_limit{300};

platform::Output run_ctest(platform::Command& command) {
    platform::Output output = platform::run(command, std::nullopt, k_ctest_limit);
    if (output.timed_out) {
        throw std::runtime_error("ctest did not finish within 300 s");
    }
    return output;
}

// What varies between runs: the test directory, test numbers and times.
std::string normalise(const std::string& text) {
    std::string out = TextPattern("Internal ctest changing into directory: .*\n").replace(text, "");
    out = TextPattern("Test project .*\n").replace(out, "Test project\n");
    out = TextPattern(R"(Test +#\d+:)").replace(out, "Test:");
    return TextPattern(R"(Total Test time \(real\) = +[0-9.]+ sec)")
        .replace(out, "Total Test time (real) = <T> sec");
}

// The build registers each of the 22 cases of the suite as a test named after the case.
TEST(CtestCases, TheBuildListsEveryCaseUnderItsOwnName) {
    platform::Command command(CTEST_COMMAND);
    command.arg("--test-dir").arg(BUILD_DIR).arg("-N").arg("-L").arg("native_vesk_case");
    const platform::Output output = run_ctest(command);
    ASSERT_EQ(output.exit_code, 0) << output.stdout_bytes << output.stderr_bytes;
    EXPECT_EQ(normalise(output.stdout_bytes), R"(Test project
  Test: deferred_send_does_not_wake_idle_poll
  Test: native_cleanup_session_empty
  Test: native_deliver
  Test: native_deliver_no_target
  Test: native_deliver_with_both_args_backward_compat
  Test: native_deliver_without_from_arg_resolution_error
  Test: native_list_empty
  Test: native_live_commune_with_explicit_id
  Test: native_live_commune_without_self_id_resolution_error
  Test: native_live_psyche_download_without_self_id_resolution_error
  Test: native_live_signoff_with_true_as_first_arg
  Test: native_poll_and_deliver
  Test: native_reboot_without_id_resolution_error
  Test: native_reply
  Test: native_reply_without_my_id_resolution_error
  Test: native_send_without_from_resolution_error
  Test: native_session_resume_empty
  Test: native_session_resume_skip_worker
  Test: native_setup
  Test: native_spool_fallback
  Test: native_stop_all
  Test: native_stop_nonexistent

Total Tests: 22
)");
}

// A tool that writes a stray line feed for `list` fails native_list_empty, and ctest reports that
// case alone, under its name. The lifecycle cases run beside it: the receiver cases would add
// their waits and show nothing more.
TEST(CtestCases, AFailingCaseFailsItsOwnTestOnly) {
    TempDir test_dir;
    {
        std::ofstream testfile(test_dir.path() / "CTestTestfile.cmake", std::ios::binary);
        testfile << "include([==[" NATIVE_VESK_TESTS_MODULE "]==])\n"
                 << "native_vesk_add_case_tests(SUITE [==[" NATIVE_VESK_SCENARIOS "]==]\n"
                 << "  LISTING [==[" << (test_dir.path() / "listing.cmake").string() << "]==]\n"
                 << "  TOOL_TIMEOUT 60 TIMEOUT 150)\n";
    }
    TempDir tmpdir;
    platform::Command command(CTEST_COMMAND);
    command.arg("--test-dir").arg(test_dir.path().string()).arg("-j2");
    command.arg("-R").arg("^native_(cleanup|list|session|setup|stop)");
    command.env("SCENARIO", "list_stdout_newline").env("TMPDIR", tmpdir.path().string());
    const platform::Output output = run_ctest(command);
    EXPECT_NE(output.exit_code, 0);
    const std::string report = normalise(output.stdout_bytes);
    const std::size_t summary = report.find("% tests passed");
    ASSERT_NE(summary, std::string::npos) << report << output.stderr_bytes;
    EXPECT_EQ(report.substr(report.rfind('\n', summary) + 1),
              R"(86% tests passed, 1 tests failed out of 7

Total Test time (real) = <T> sec

The following tests FAILED:
	  7 - native_list_empty (Failed)
)");
}

}  // namespace
}  // namespace selftest
