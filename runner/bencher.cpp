/*
 * Times a benchmark body and reduces the timings to a median, a spread and an optional throughput.
 * call_bench_entry hands the entry a fresh Bencher, and the entry's call to iter does the work and
 * stores the samples. An entry that does not call iter in measure mode leaves them empty.
 */
#include "runner/bencher.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int k_samples = 50;
// Long enough for the clock's resolution to vanish in the per-iteration figure.
constexpr auto k_sample_target = std::chrono::milliseconds(1);
constexpr std::uint64_t k_max_iterations = std::uint64_t{1} << 30;

std::uint64_t time_iterations(const std::function<void()>& body, std::uint64_t iterations) {
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < iterations; ++i) {
        body();
    }
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

}  // namespace

void Bencher::iter(const std::function<void()>& body) {
    if (mode_ == Mode::once) {
        body();
        return;
    }
    std::uint64_t iterations = 1;
    const auto target = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(k_sample_target).count());
    // Doubles the batch until it lasts 1 ms: a steady 300 ns body stops at 4096 iterations
    // (1,228,800 ns). The cap ends the search for a body too quick to get there.
    while (iterations < k_max_iterations && time_iterations(body, iterations) < target) {
        iterations *= 2;
    }
    std::vector<std::uint64_t> per_iteration;
    per_iteration.reserve(k_samples);
    for (int i = 0; i < k_samples; ++i) {
        // Whole nanoseconds: a body that takes less than one reads as 0.
        per_iteration.push_back(time_iterations(body, iterations) / iterations);
    }
    std::sort(per_iteration.begin(), per_iteration.end());
    BenchSamples measured;
    // With 50 sorted samples this is index 25, the upper of the two middle ones.
    measured.ns_iter_median = per_iteration[per_iteration.size() / 2];
    measured.ns_iter_spread = per_iteration.back() - per_iteration.front();
    if (bytes != 0 && measured.ns_iter_median != 0) {
        // Bytes per nanosecond times 1000 is MB/s: 4096 bytes in 2048 ns give 2000. A median of 0
        // is kept out by the check above, since it would divide by zero.
        measured.mb_s = bytes * 1000 / measured.ns_iter_median;
    }
    samples_ = measured;
}

Bencher call_bench_entry(const TestFn& entry, Bencher::Mode mode) {
    Bencher bencher(mode);
    if (entry.kind == TestFn::Kind::static_bench) {
        entry.static_bench(bencher);
    } else {
        entry.dynamic_bench(bencher);
    }
    return bencher;
}

std::string bench_summary(const BenchSamples& samples) {
    std::string summary = std::to_string(samples.ns_iter_median) + " ns/iter (+/- " +
                          std::to_string(samples.ns_iter_spread) + ")";
    if (samples.mb_s) {
        summary += " = " + std::to_string(*samples.mb_s) + " MB/s";
    }
    return summary;
}

}  // namespace runner
