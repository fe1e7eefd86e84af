// Without capture, what a case prints reaches standard output as it happens, and a failing case
// still reports its failure (on standard error, since nothing holds it for the report).
#include <gtest/gtest.h>

#include <string>

#include "runner/testing/text_pattern.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

using runner::testing::TextPattern;

// Kept homes vary from run to run, besides what masked() masks; the rest is compared whole.
std::string normalized(const std::string& text, const TempDir& tmpdir) {
    return TextPattern(tmpdir.path().string() + "/\\.tmp[A-Za-z0-9]{6}")
        .replace(masked(text), "<TMPDIR>/.tmpXXXXXX");
}

TEST(NoCapture, OutputGoesThroughAndFailuresAreStillReported) {
    const TempDir tmpdir;
    const SuiteRun run = run_suite(
        NATIVE_VESK_SCENARIOS, {"--nocapture", "--exact", "native_list_empty"}, tmpdir.path(),
        {{"SCENARIO", "list_stdout_newline"}, {"NATIVE_VESK_KEEP_HOME", "1"}});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(normalized(run.report, tmpdir), R"(
running 1 test
home kept at <TMPDIR>/.tmpXXXXXX
test native_list_empty ... FAILED

failures:

failures:
    native_list_empty

test result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 21 filtered out; finished in <T>s

)");
    EXPECT_EQ(normalized(run.errors, tmpdir), R"(
thread 'native_list_empty' (<ID>) panicked at tests/native_vesk.cpp:<L>:<C>:
list empty stdout should be empty
note: run with `NATIVE_VESK_BACKTRACE=1` environment variable to display a backtrace
)");
}

}  // namespace
}  // namespace selftest
