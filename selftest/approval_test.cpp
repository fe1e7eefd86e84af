#include "selftest/approval.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/filesystem.h"
#include "platform/paths.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

namespace fs = std::filesystem;

// Only what varies from run to run is masked; counts, seeds and source positions stay.
TEST(Normalise, MasksTimesThreadIdsBuildPathAndEscapesOnly) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"0 filtered out; finished in 12.34s\n\n", "0 filtered out; finished in <T>s\n\n"},
        {"test a ... ok <0.123s>\n", "test a ... ok <<T>s>\n"},
        {"test a ... ok <10.5s>\n", "test a ... ok <10.5s>\n"},
        {"thread 'native_setup' (12) panicked at tests/native_vesk.cpp:519:6:\n",
         "thread 'native_setup' (<ID>) panicked at tests/native_vesk.cpp:519:6:\n"},
        {"running 22 tests (shuffle seed: 42)\n", "running 22 tests (shuffle seed: 42)\n"},
        {"got: (7) x", "got: (7) x"},
        {"run /b/x/tool and /b/x/tool\n", "run <BUILD>/tool and <BUILD>/tool\n"},
        {"\x1b[32mok\x1b(B\x1b[m", "\\e[32mok\\e(B\\e[m"},
        // On Windows: a path under a masked directory up to the end of its word.
        {"set \"HOME=<TMP>\\.tmpAbc123\" & set \"KVR_HOME=<TMP>\\.tmpAbc123\\.kvr\"\n",
         "set \"HOME=<TMP>/.tmpAbc123\" & set \"KVR_HOME=<TMP>/.tmpAbc123/.kvr\"\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalise(c.input, "/b/x"), c.expected) << c.input;
    }
    // A Windows build directory, and a backslash outside a path that stays.
    EXPECT_EQ(normalise("C:\\b\\x\\selftest\\tool.exe deliver \"a\\nb\" <nul\n", "C:\\b\\x"),
              "<BUILD>/selftest/tool deliver \"a\\nb\" <nul\n");
}

// Failure locations in the platform's own form read as the baselines hold them.
TEST(Normalise, MapsTheNativeSourcePathBack) {
    const std::string native = platform::native_source_path("tests/native_vesk.cpp");
    EXPECT_EQ(normalise("panicked at " + native + ":5:9:\n", "/b/x"),
              "panicked at tests/native_vesk.cpp:5:9:\n");
}

class MatchesApproved : public testing::Test {
  protected:
    TempDir dir_;
    fs::path approved() const { return dir_.path() / "run.approved.txt"; }
    fs::path unapproved() const { return dir_.path() / "run.unapproved.txt"; }
};

// A new report has no baseline: it fails and leaves the text ready to approve.
TEST_F(MatchesApproved, WithoutBaselineFailsAndWritesUnapproved) {
    EXPECT_FALSE(matches_approved(dir_.path(), "run", "a\nb\n"));
    EXPECT_EQ(platform::read_file(unapproved()), "a\nb\n");
}

// A difference is shown at its first line, and the whole new text is kept.
TEST_F(MatchesApproved, DifferenceNamesFirstDifferingLine) {
    platform::write_file(approved(), "a\nb\nc\n");
    const testing::AssertionResult result = matches_approved(dir_.path(), "run", "a\nB\nc\n");
    EXPECT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("from line 2:\n  approved:   b\n  unapproved: B\n"), std::string::npos)
        << message;
    EXPECT_EQ(platform::read_file(unapproved()), "a\nB\nc\n");
}

// A baseline that is a prefix of the report (a missing summary, say) still fails.
TEST_F(MatchesApproved, TruncatedReportFails) {
    platform::write_file(approved(), "a\nb\n");
    EXPECT_FALSE(matches_approved(dir_.path(), "run", "a\n"));
    EXPECT_FALSE(matches_approved(dir_.path(), "run", "a\nb\nc\n"));
}

// Once the report matches again, an old unapproved text must not linger for the approve script.
TEST_F(MatchesApproved, MatchRemovesStaleUnapproved) {
    platform::write_file(approved(), "a\n");
    platform::write_file(unapproved(), "old\n");
    EXPECT_TRUE(matches_approved(dir_.path(), "run", "a\n"));
    EXPECT_FALSE(fs::exists(unapproved()));
}

// A Windows baseline beside the common one takes its place on Windows, and only there.
TEST_F(MatchesApproved, WindowsBaselineTakesPlaceOnWindowsOnly) {
    platform::write_file(approved(), "common\n");
    platform::write_file(dir_.path() / "run.windows.approved.txt", "windows\n");
    const bool on_windows = fs::path::preferred_separator == '\\';
    EXPECT_EQ(static_cast<bool>(matches_approved(dir_.path(), "run", "windows\n")), on_windows);
    EXPECT_EQ(static_cast<bool>(matches_approved(dir_.path(), "run", "common\n")), !on_windows);
}

}  // namespace
}  // namespace selftest
