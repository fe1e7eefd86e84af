// NATIVE_VESK_BACKTRACE against a failing scenario: the call chain of the failed check in place of
// the hint, and nothing changed when the variable says no.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runner/testing/text_pattern.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

using runner::testing::TextPattern;

// The tool exits 1 where setup must exit 0: native_setup fails in its exit-code check.
SuiteRun run_failing_setup(std::vector<std::pair<std::string, std::string>> env) {
    TempDir tmpdir;
    env.emplace_back("SCENARIO", "setup_exit_1");
    return run_suite(NATIVE_VESK_SCENARIOS, {"--exact", "native_setup"}, tmpdir.path(), env);
}

std::string without_duration(const std::string& report) {
    static const TextPattern duration(R"(finished in \d+\.\d{2}s)");
    return duration.replace(report, "finished in <T>s");
}

// The case's report ends in the call chain instead of the hint, and one of its frames is the
// case's own function, at the line where the report says the check failed where the build has
// libdw, without a line otherwise.
TEST(Backtrace, FailureReportShowsTheCaseFunctionAtTheFailedCheck) {
    const SuiteRun run = run_failing_setup({{"NATIVE_VESK_BACKTRACE", "1"}});
    EXPECT_EQ(run.exit_code, 101) << run.errors;

    static const TextPattern block(
        "---- native_setup stdout ----\n"
        "\n"
        R"(thread 'native_setup' \(\d+\) panicked at tests/native_vesk\.cpp:(\d+):\d+:)"
        "\n"
        "assertion `left == right` failed: setup should exit 0\n"
        "  left: 1\n"
        " right: 0\n"
        "stack backtrace:\n"
        R"(((?: +\d+: .+\n(?: +at .+\n)?)+))"
        "\n"
        "\n"
        "failures:\n");
    const auto match = block.search(run.report);
    ASSERT_TRUE(match) << run.report;
    const std::string& frames = (*match)[2];
    const std::string case_function = R"( +\d+: \(anonymous namespace\)::native_setup\(\)\n)";
    const TextPattern case_frame(BACKTRACE_LINES
                                     ? case_function + R"( +at tests/native_vesk\.cpp:)" +
                                           (*match)[1] + R"(:\d+\n)"
                                     : case_function + R"((?! +at ))");
    EXPECT_TRUE(case_frame.found_in(frames)) << frames;
}

// "0" and an empty value leave the report exactly as without the variable.
TEST(Backtrace, ValuesThatSayNoLeaveTheReportUnchanged) {
    const std::string unset = without_duration(run_failing_setup({}).report);
    ASSERT_NE(unset.find("note: run with `NATIVE_VESK_BACKTRACE=1`"), std::string::npos) << unset;
    for (const char* value : {"0", ""}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(without_duration(run_failing_setup({{"NATIVE_VESK_BACKTRACE", value}}).report),
                  unset);
    }
}

}  // namespace
}  // namespace selftest
