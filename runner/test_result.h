// The outcome of one test case, the completed test a worker sends, and the run state that
// counts them.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "runner/test_descriptor.h"

namespace runner {

// A benchmark's measurement, in nanoseconds per iteration.
struct BenchSamples {
    std::uint64_t ns_iter_median = 0;
    std::uint64_t ns_iter_spread = 0;  // max - min of the samples
    std::optional<std::uint64_t> mb_s;
};

struct TestResult {
    enum class Kind { ok, failed, failed_msg, ignored, bench, time_failed };
    Kind kind = Kind::ok;
    std::string message;  // failed_msg only
    BenchSamples bench;   // bench only

    bool is_failure() const {
        return kind == Kind::failed || kind == Kind::failed_msg || kind == Kind::time_failed;
    }
};

struct CompletedTest {
    TestDescriptor desc;
    TestResult result;
    std::optional<std::chrono::nanoseconds> exec_time;  // only with time options
    std::string stdout_bytes;
    // For a failed case, the tool runs that explain its failure, shown after the report.
    std::string tool_runs = {};
};

// The counters and results of a run, kept by the main thread and read by the reports.
struct RunState {
    std::size_t total = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t measured = 0;
    std::size_t filtered_out = 0;
    // Every completed test, in order of arrival.
    std::vector<CompletedTest> results;
    std::optional<std::chrono::nanoseconds> exec_time;

    // Counts `test` by its outcome and keeps it; returns the kept copy.
    const CompletedTest& record(CompletedTest test);

    std::size_t completed() const { return passed + failed + ignored + measured; }
    bool succeeded() const { return failed == 0; }
};

}  // namespace runner
