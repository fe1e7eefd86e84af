// Whole runs whose test cases misbehave: each runs in a child process with a time limit, since
// the faults it guards against used to hang the run for good.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runner/capture.h"
#include "runner/test_main.h"

namespace runner {
namespace {

constexpr unsigned k_time_limit_seconds = 60;

struct NullWhat : std::exception {
    const char* what() const noexcept override { return nullptr; }
};

void throws_null_what() {
    throw NullWhat();
}

void calls_exit() {
    print("leaving\n");
    std::exit(0);
}

void passes() {}

// A long output keeps the console busy, so that results wait to be written just as it ends.
void dies_after_printing() {
    print(std::string(1 << 20, '.') + "\ndying case output\n");
    std::terminate();
}

TestDescriptor describe(std::string name, void (*entry)()) {
    TestDescriptor desc;
    desc.name = std::move(name);
    desc.source_file = "faults.cpp";
    desc.start_line = 1;
    desc.start_col = 1;
    desc.entry = TestFn::test(entry);
    return desc;
}

// In the death-test child: a hang ends the child by SIGALRM, which fails the expectation; standard
// output joins standard error, so the whole report can be matched.
[[noreturn]] void run_within_limit(std::vector<std::string> args,
                                   std::vector<TestDescriptor> tests) {
    ::alarm(k_time_limit_seconds);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    args.insert(args.begin(), "suite");
    test_main(args, std::move(tests));
    std::exit(0);
}

// A case whose failure cannot even be described still gets exactly one result, with one worker
// or several, and the run ends with its report.
TEST(MisbehavingCasesDeathTest, UndescribableFailureIsReported) {
    for (const char* threads : {"--test-threads=1", "--test-threads=2"}) {
        EXPECT_EXIT(run_within_limit({threads, "--color=never"},
                                     {describe("native_a_null_what", &throws_null_what),
                                      describe("native_b_passes", &passes)}),
                    ::testing::ExitedWithCode(101),
                    "test native_a_null_what \\.\\.\\. FAILED\n.*"
                    "---- native_a_null_what stdout ----\n"
                    "\nthread 'native_a_null_what' \\([0-9]+\\) panicked at faults.cpp:1:1:\n"
                    "a value of type `runner::\\(anonymous namespace\\)::NullWhat` was thrown\n"
                    ".*test result: FAILED\\. 1 passed; 1 failed;")
            << threads;
    }
}

// exit() from a case ends the run as a failure, naming the case, whatever status it asked for.
TEST(MisbehavingCasesDeathTest, ExitFromACaseFailsTheRun) {
    for (const char* threads : {"--test-threads=1", "--test-threads=2"}) {
        EXPECT_EXIT(run_within_limit({threads}, {describe("native_exits", &calls_exit),
                                                 describe("native_passes", &passes)}),
                    ::testing::ExitedWithCode(101),
                    "error: test case `native_exits` called exit\\(\\) while the run was active\n$")
            << threads;
    }
}

// An error thrown by a console write on a thread without a handler reaches the terminate
// handler, which must be able to take the console lock: the process aborts instead of hanging.
TEST(MisbehavingCasesDeathTest, UncaughtConsoleErrorAborts) {
    EXPECT_EXIT(
        {
            ::alarm(k_time_limit_seconds);
            install_capture_hooks();
            const int full = ::open("/dev/full", O_WRONLY);
            ::dup2(full, STDERR_FILENO);
            std::thread([] { eprint("to a full device\n"); }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

// A dying case's captured output and its failure report stay together, while thousands of
// result lines are written beside them. Which line comes when is up to the scheduler, so the
// run is repeated: a split showed in about half of the runs.
TEST(MisbehavingCasesDeathTest, DyingCaseOutputIsNotSplitByResults) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("misbehaving_cases_" + std::to_string(::getpid()) + ".out");
    const std::string report = "\nthread 'case_11500_dies' (";
    for (int run = 0; run < 3 && !::testing::Test::HasFailure(); ++run) {
        EXPECT_EXIT(
            {
                std::vector<TestDescriptor> tests;
                for (int i = 0; i < 3000; ++i) {
                    tests.push_back(describe("case_" + std::to_string(10000 + i), &passes));
                }
                tests.push_back(describe("case_11500_dies", &dies_after_printing));
                std::sort(tests.begin(), tests.end(),
                          [](const TestDescriptor& a, const TestDescriptor& b) {
                              return a.name < b.name;
                          });
                const int file =
                    ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
                ::dup2(file, STDERR_FILENO);
                run_within_limit({"--test-threads=8"}, std::move(tests));
            },
            ::testing::KilledBySignal(SIGABRT), "");
        std::ifstream file(path, std::ios::binary);
        const std::string output{std::istreambuf_iterator<char>(file), {}};
        const std::string dying = "dying case output\n";
        const std::size_t at = output.find(dying);
        ASSERT_NE(at, std::string::npos) << output.substr(0, 2000);
        EXPECT_EQ(output.substr(at + dying.size(), report.size()), report) << "run " << run;
    }
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace runner
