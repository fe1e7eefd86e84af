// Wall time of a whole run of the suite with the default worker count, against a run of its
// longest case alone: with enough workers the whole run should take little more than that case.
// A plain timing program rather than a benchmark library, because the figure of interest is the
// ratio of two timings taken alternately in the same conditions.
// Usage: suite_bench [rounds]   (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "runner/testing/suite_command.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* k_longest = "deferred_send_does_not_wake_idle_poll";

// One run of the suite with `args`, in seconds; a failing run makes the timing worthless.
double timed_run(const std::vector<std::string>& args) {
    // The default worker count is the point: no setting of the caller's may override it.
    platform::Command command = runner::testing::clean_suite_command(NATIVE_VESK_EXE);
    for (const std::string& arg : args) {
        command.arg(arg);
    }
    const Clock::time_point start = Clock::now();
    const platform::Output output = platform::run(command);
    const std::chrono::duration<double> took = Clock::now() - start;
    if (output.exit_code != 0) {
        std::fprintf(stderr, "suite run failed with exit code %d:\n%s%s", output.exit_code,
                     output.stdout_bytes.c_str(), output.stderr_bytes.c_str());
        std::exit(1);
    }
    return took.count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (rounds < 1) {
        std::fprintf(stderr, "usage: suite_bench [rounds > 0]\n");
        return 2;
    }
    std::vector<double> whole;
    std::vector<double> longest;
    for (int round = 0; round < rounds; ++round) {
        whole.push_back(timed_run({}));
        longest.push_back(timed_run({"--exact", k_longest}));
        std::printf("round %d: whole run %.3f s, %s alone %.3f s\n", round + 1, whole.back(),
                    k_longest, longest.back());
    }
    const double whole_median = median(whole);
    const double longest_median = median(longest);
    std::printf("median: whole run %.3f s, longest case alone %.3f s, ratio %.3f\n", whole_median,
                longest_median, whole_median / longest_median);
}
