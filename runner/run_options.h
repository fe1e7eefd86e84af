// The run options record: what the command line and the environment settled for a run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runner/test_descriptor.h"

namespace runner {

enum class ColorConfig { auto_color, always, never };
enum class OutputFormat { pretty, terse, json, junit };
enum class RunIgnored { include, exclude, only };

// A (warn, critical) pair; a duration reaches a threshold when it is >= it.
struct TimeThreshold {
    std::chrono::milliseconds warn;
    std::chrono::milliseconds critical;
};

struct TimeOptions {
    bool report_times = false;
    bool enforce_time_limits = false;
    TimeThreshold unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
    TimeThreshold integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
    TimeThreshold doctest{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};

    // The pair for a kind of test; unknown kinds use a fixed 60 s / 120 s.
    TimeThreshold threshold_for(TestType type) const;
};

struct RunOptions {
    bool list = false;
    std::vector<std::string> filters;
    bool exact = false;
    std::vector<std::string> skip;
    bool exclude_should_panic = false;
    RunIgnored run_ignored = RunIgnored::exclude;
    bool run_tests = true;
    bool bench_benchmarks = false;
    bool fail_fast = false;
    bool force_run_in_process = false;
    std::optional<std::filesystem::path> logfile;
    bool nocapture = false;
    std::optional<std::size_t> test_threads;
    ColorConfig color = ColorConfig::auto_color;
    OutputFormat format = OutputFormat::pretty;
    bool show_output = false;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    std::optional<TimeOptions> time_options;
};

}  // namespace runner
