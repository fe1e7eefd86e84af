// One ctest test per case: the cases that the build registers, a scenario suite registered the
// same way in a test directory of its own, where one misbehaviour fails one case's test only, and
// a project whose registration changes after ctest has listed its cases once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "runner/testing/text_pattern.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

using runner::testing::TextPattern;

constexpr std::chrono::seconds k_ctest_limit{300};

// Runs ctest or cmake to its end.
platform::Output run_to_end(platform::Command& command) {
    platform::Output output = platform::run(command, std::nullopt, k_ctest_limit);
    if (output.timed_out) {
        throw std::runtime_error(command.program() + " did not finish within 300 s");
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
    const platform::Output output = run_to_end(command);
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
    const platform::Output output = run_to_end(command);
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

// Every case that ctest runs through the launcher that native_vesk_discover_cases gives it on a
// Unix host gets a temporary directory of its own beneath the caller's, gone afterwards: its
// tools reach none of the caller's files there.
TEST(CtestCases, EachCaseRunsWithAPrivateTemporaryDirectory) {
    TempDir test_dir;
    {
        std::ofstream testfile(test_dir.path() / "CTestTestfile.cmake", std::ios::binary);
        testfile << "include([==[" NATIVE_VESK_TESTS_MODULE "]==])\n"
                 << "native_vesk_add_case_tests(SUITE [==[" NATIVE_VESK_SCENARIOS "]==]\n"
                 << "  LAUNCHER \"${NATIVE_VESK_PRIVATE_TMPDIR}\"\n"
                 << "  LISTING [==[" << (test_dir.path() / "listing.cmake").string() << "]==]\n"
                 << "  TOOL_TIMEOUT 60 TIMEOUT 150)\n";
    }
    TempDir tmpdir;
    platform::Command command(CTEST_COMMAND);
    command.arg("--test-dir").arg(test_dir.path().string()).arg("-R").arg("^native_list_empty$");
    // Every tool run fails unless its temporary directory is a private one beneath the caller's.
    command.env("SCENARIO", "command_first")
        .env("SCENARIO_COMMAND", "case \"$TMPDIR\" in '" + tmpdir.path().string() +
                                     "'/native_vesk-run.*) exit 0;; *) exit 1;; esac")
        .env("TMPDIR", tmpdir.path().string());
    const platform::Output output = run_to_end(command);
    EXPECT_EQ(output.exit_code, 0) << output.stdout_bytes << output.stderr_bytes;
    EXPECT_NE(output.stdout_bytes.find("100% tests passed, 0 tests failed out of 1"),
              std::string::npos)
        << output.stdout_bytes;
    EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
}

// A project that registers the scenario suite, prebuilt, with `settings` given to
// native_vesk_discover_cases.
void write_project(const std::filesystem::path& directory, const std::string& settings) {
    std::ofstream project(directory / "CMakeLists.txt", std::ios::binary);
    project << "cmake_minimum_required(VERSION 3.25)\n"
            << "project(registration NONE)\n"
            << "enable_testing()\n"
            << "add_executable(suite IMPORTED)\n"
            << "set_target_properties(suite PROPERTIES IMPORTED_LOCATION [==[" NATIVE_VESK_SCENARIOS
               "]==])\n"
            << "include([==[" NATIVE_VESK_TESTS_MODULE "]==])\n"
            << "native_vesk_discover_cases(TARGET suite " << settings << ")\n";
}

platform::Output run_cmake(const std::vector<std::string>& args) {
    platform::Command command(CMAKE_COMMAND);
    for (const std::string& arg : args) {
        command.arg(arg);
    }
    return run_to_end(command);
}

struct SettingsChange {
    const char* what;
    std::string before;
    std::string after;
    std::vector<std::string> ctest_args;
    std::string expected;  // found in ctest's output after the change
};

// A registration changed after ctest has read the cases once, with the suite itself unchanged,
// reaches ctest after the next build: a label added, a prefix, a new limit for a tool run.
TEST(CtestCases, ChangedSettingsReachCtestAfterTheNextBuild) {
    const SettingsChange changes[] = {
        {"a label",
         "",
         "PROPERTIES LABELS acceptance",
         {"-N", "-L", "acceptance"},
         "Total Tests: 22\n"},
        {"a prefix",
         "",
         "TEST_PREFIX accept.",
         {"-N", "-R", "^accept\\.native_setup$"},
         "Total Tests: 1\n"},
        {"a tool timeout",
         "TOOL_TIMEOUT 60",
         "TOOL_TIMEOUT 7",
         {"--show-only=json-v1"},
         "NATIVE_VESK_TOOL_TIMEOUT=set:7"},
    };
    for (const SettingsChange& change : changes) {
        TempDir source;
        TempDir build;
        write_project(source.path(), change.before);
        const platform::Output configured =
            run_cmake({"-S", source.path().string(), "-B", build.path().string()});
        ASSERT_EQ(configured.exit_code, 0) << configured.stdout_bytes << configured.stderr_bytes;
        platform::Command first_listing(CTEST_COMMAND);
        first_listing.arg("--test-dir").arg(build.path().string()).arg("-N");
        ASSERT_EQ(run_to_end(first_listing).exit_code, 0) << change.what;

        write_project(source.path(), change.after);
        const platform::Output built = run_cmake({"--build", build.path().string()});
        ASSERT_EQ(built.exit_code, 0) << built.stdout_bytes << built.stderr_bytes;
        platform::Command listing(CTEST_COMMAND);
        listing.arg("--test-dir").arg(build.path().string());
        for (const std::string& arg : change.ctest_args) {
            listing.arg(arg);
        }
        const platform::Output output = run_to_end(listing);
        EXPECT_EQ(output.exit_code, 0) << change.what;
        EXPECT_NE(output.stdout_bytes.find(change.expected), std::string::npos)
            << change.what << ":\n"
            << output.stdout_bytes << output.stderr_bytes;
    }
}

}  // namespace
}  // namespace selftest
