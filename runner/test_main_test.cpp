/*
 * Death tests of the entry operation: the call runs in a child process, and the parent compares
 * its exit status and its standard error with what the case expects. The helper enter joins a
 * command line with a catalogue and makes a normal return visible as an exit status. The cases go
 * from refused input, through a log file or standard output that cannot be written, to the calls
 * that succeed.
 */
#include "runner/test_main.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "runner/testing/recording_formatter.h"

namespace runner {
namespace {

void passing_case() {}

std::vector<TestDescriptor> static_catalogue() {
    TestDescriptor desc;
    desc.name = "native_passes";
    // A plain function pointer, because test_main refuses a catalogue that holds closures such as
    // those of make_test.
    desc.entry = TestFn::test(&passing_case);
    return {desc};
}

void enter(std::vector<std::string> args, std::vector<TestDescriptor> tests) {
    test_main(args, std::move(tests));
    // Reached only when test_main returned, so status 0 stands for a normal return and 101 for an
    // end from inside.
    std::exit(0);
}

// Every way the entry operation ends the process itself: status 101 and the message on stderr.
TEST(TestMainDeathTest, EndsWithStatus101) {
    // The closure case also carries a wrong option: expecting the panic and not the option error
    // pins down that the catalogue is checked first.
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

// Standard output closed (`>&-`) or full: help, listing and run all fail with the output error,
// and a log file opened while standard output is closed never takes its place.
TEST(TestMainDeathTest, StandardOutputThatCannotBeWritten) {
    // The process id in the name keeps test processes that run at the same time from sharing a log
    // file.
    const std::string log = (std::filesystem::temp_directory_path() /
                             ("test_main_test_" + std::to_string(::getpid()) + ".log"))
                                .string();
    const char* const closed =
        "^error: io error when listing tests: Bad file descriptor "
        "\\(os error 9\\)\n$";
    const char* const full =
        "^error: io error when listing tests: No space left on device "
        "\\(os error 28\\)\n$";
    const struct {
        std::vector<std::string> args;
        bool stdout_closed;
        const char* stderr_pattern;
    } cases[] = {
        {{"suite", "--help"}, true, closed},
        {{"suite", "--help"}, false, full},
        {{"suite", "--list"}, false, full},
        {{"suite", "--test-threads=1", "--logfile", log}, true, closed},
        {{"suite", "--list", "--logfile", log}, true, closed},
    };
    for (const auto& c : cases) {
        // Called inside the EXPECT_EXIT statement, so only the child loses its standard output and
        // the parent can still report. With descriptor 1 closed, the next open would get that
        // number, which is how a log file could end up as standard output.
        const auto break_stdout = [&c] {
            if (c.stdout_closed) {
                ::close(STDOUT_FILENO);
            } else {
                // Opening this device succeeds and each write to it fails with "no space left", so
                // the error appears only at output.
                const int device = ::open("/dev/full", O_WRONLY);
                ::dup2(device, STDOUT_FILENO);
                ::close(device);
            }
        };
        EXPECT_EXIT((break_stdout(), enter(c.args, static_catalogue())),
                    ::testing::ExitedWithCode(101), c.stderr_pattern)
            << c.args.back() << (c.stdout_closed ? " with stdout closed" : " on /dev/full");
    }
    std::filesystem::remove(log);
}

TEST(TestMainDeathTest, PassingRunAndListingReturn) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"suite", "--test-threads=1"},
          std::vector<std::string>{"suite", "--list"},
          std::vector<std::string>{"suite", "--help"}}) {
        // The empty pattern covers standard error alone; what goes to standard output is not
        // checked here.
        EXPECT_EXIT(enter(args, static_catalogue()), ::testing::ExitedWithCode(0), "^$") << args[1];
    }
}

}  // namespace
}  // namespace runner
