#include "runner/test_main.h"

#include <gtest/gtest.h>

#include "runner/fake_formatter.h"

namespace runner {
namespace {

void passes() {}

std::vector<TestDescriptor> static_catalogue() {
    TestDescriptor desc;
    desc.name = "native_passes";
    desc.entry = TestFn::test(&passes);
    return {desc};
}

void enter(std::vector<std::string> args, std::vector<TestDescriptor> tests) {
    test_main(args, std::move(tests));
    std::exit(0);
}

// Every way the entry operation ends the process itself: status 101 and the message on stderr.
TEST(TestMainDeathTest, EndsWithStatus101) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<TestDescriptor> tests;
        const char* stderr_pattern;
    } cases[] = {
        {"closure entry",
         {"suite", "--bogus"},
         {testing::make_test("native_closure")},
         "^\nthread 'main' \\(1\\) panicked at runner/test_main.cpp:[0-9]+:[0-9]+:\n"
         "non-static tests were passed to runner::test_main"},
        {"wrong option",
         {"suite", "--bogus"},
         static_catalogue(),
         "^error: Unrecognized option: 'bogus'\n$"},
        {"log file that cannot be created",
         {"suite", "--list", "--logfile", "/nonexistent-dir/log.txt"},
         static_catalogue(),
         "^error: io error when listing tests: No such file or directory \\(os error 2\\)\n$"},
        {"log file of a run",
         {"suite", "--logfile", "/nonexistent-dir/log.txt"},
         static_catalogue(),
         "^error: io error when listing tests: No such file or directory \\(os error 2\\)\n$"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(enter(c.args, c.tests), ::testing::ExitedWithCode(101), c.stderr_pattern)
            << c.what;
    }
}

TEST(TestMainDeathTest, PassingRunAndListingReturn) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"suite", "--test-threads=1"},
          std::vector<std::string>{"suite", "--list"},
          std::vector<std::string>{"suite", "--help"}}) {
        EXPECT_EXIT(enter(args, static_catalogue()), ::testing::ExitedWithCode(0), "^$") << args[1];
    }
}

}  // namespace
}  // namespace runner
