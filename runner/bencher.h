// The benchmark state handed to a benchmark entry, and the measured run of one entry.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runner/test_descriptor.h"
#include "runner/test_result.h"

namespace runner {

class Bencher {
  public:
    enum class Mode { once, measure };
    explicit Bencher(Mode mode) : mode_(mode) {}

    // Runs `body`: once in a plain test run, repeatedly and timed in a benchmark run.
    void iter(const std::function<void()>& body);

    // Bytes one iteration processes; when set, the summary gives a throughput.
    std::uint64_t bytes = 0;

    // The measurement, once iter() ran in measure mode.
    const std::optional<BenchSamples>& samples() const { return samples_; }

  private:
    Mode mode_;
    std::optional<BenchSamples> samples_;
};

// Calls a benchmark entry with a Bencher in `mode`; a Failure passes through.
Bencher call_bench_entry(const TestFn& entry, Bencher::Mode mode);

// "MEDIAN ns/iter (+/- SPREAD)", then " = N MB/s" when a throughput is known.
std::string bench_summary(const BenchSamples& samples);

}  // namespace runner
