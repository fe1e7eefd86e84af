// Run control against GoogleTest on 10,000 trivial cases, each reporting in its normal form to
// a null standard output, and the floor that one worker thread per case sets by itself (start
// and join of as many named threads, nothing else). The program runs itself as the child of each
// measured run, so both sides pay for a whole process: start-up, registration, the run and the
// report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/thread.h"
#include "runner/test_descriptor.h"
#include "runner/test_main.h"

namespace {

constexpr int k_cases = 10000;
constexpr int k_rounds = 5;

std::string case_name(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "case_%05d", index);
    return name;
}

void trivial_case() {}

class TrivialTest : public ::testing::Test {
  public:
    void TestBody() override {}
};

int run_through_runner(std::vector<std::string> args) {
    std::vector<runner::TestDescriptor> tests;
    tests.reserve(k_cases);
    for (int i = 0; i < k_cases; ++i) {
        runner::TestDescriptor desc;
        desc.name = case_name(i);
        desc.source_file = "bench/runner_bench.cpp";
        desc.test_type = runner::TestType::integration;
        desc.entry = runner::TestFn::test(&trivial_case);
        tests.push_back(std::move(desc));
    }
    runner::test_main(args, std::move(tests));
    return 0;
}

// The floor of one named worker thread per case: start and join only, no report.
int run_threads_only() {
    for (int i = 0; i < k_cases; ++i) {
        platform::Thread thread = platform::Thread::start(
            platform::Thread::Options{case_name(i), 2 * 1024 * 1024}, [] {});
        if (!thread.join()) {
            return 1;
        }
    }
    return 0;
}

int run_through_gtest(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 0; i < k_cases; ++i) {
        ::testing::RegisterTest("Trivial", case_name(i).c_str(), nullptr, nullptr, __FILE__,
                                __LINE__, []() -> ::testing::Test* { return new TrivialTest; });
    }
    return RUN_ALL_TESTS();
}

// The median wall time of k_rounds runs of this program in `mode`, in seconds.
double measure(const std::string& self, const std::string& mode) {
    std::vector<double> seconds;
    for (int round = 0; round < k_rounds; ++round) {
        platform::Command command(self);
        command.arg(mode).stdin_mode(platform::Stdio::null).stdout_mode(platform::Stdio::null);
        const auto start = std::chrono::steady_clock::now();
        platform::Child child = platform::Child::spawn(command);
        const int code = child.wait();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (code != 0) {
            std::fprintf(stderr, "%s run ended with exit code %d\n", mode.c_str(), code);
            std::exit(1);
        }
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "runner") {
        return run_through_runner({argv[0]});
    }
    if (mode == "runner-serial") {
        return run_through_runner({argv[0], "--test-threads=1"});
    }
    if (mode == "threads") {
        return run_threads_only();
    }
    if (mode == "gtest") {
        return run_through_gtest(argc - 1, argv + 1);
    }
    const std::string self = std::filesystem::absolute(argv[0]).string();
    const double gtest = measure(self, "gtest");
    const double parallel = measure(self, "runner");
    const double serial = measure(self, "runner-serial");
    const double threads = measure(self, "threads");
    std::printf("%d trivial cases, median of %d runs, report to a null output\n", k_cases,
                k_rounds);
    std::printf("  GoogleTest             %8.3f s\n", gtest);
    std::printf("  runner, default W      %8.3f s  ratio %.2f\n", parallel, parallel / gtest);
    std::printf("  runner, W = 1          %8.3f s  ratio %.2f\n", serial, serial / gtest);
    std::printf("  threads only, W = 1    %8.3f s  ratio %.2f\n", threads, threads / gtest);
    return 0;
}
