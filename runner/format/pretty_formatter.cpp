#include "runner/format/pretty_formatter.h"

#include "runner/bench.h"

namespace runner::format {

void PrettyFormatter::write_run_start(std::size_t test_count,
                                      std::optional<std::uint64_t> shuffle_seed) {
    writer_.plain(run_start_line(test_count, shuffle_seed));
}

void PrettyFormatter::write_test_start(const TestDescriptor& desc) {
    // With several workers results arrive out of order, so the head waits for the result.
    if (!multithreaded_) {
        writer_.plain(test_line_head(desc));
    }
}

void PrettyFormatter::write_timeout(const TestDescriptor& desc) {
    writer_.plain(timeout_line(desc));
}

void PrettyFormatter::write_result(const TestDescriptor& desc, const TestResult& result,
                                   std::optional<std::chrono::nanoseconds> exec_time,
                                   std::string_view, const RunState&) {
    if (multithreaded_) {
        writer_.plain(test_line_head(desc));
    }
    switch (result.kind) {
        case TestResult::Kind::ok:
            writer_.colored("ok", Color::green);
            break;
        case TestResult::Kind::failed:
        case TestResult::Kind::failed_msg:
            writer_.colored("FAILED", Color::red);
            break;
        case TestResult::Kind::ignored:
            writer_.colored(desc.ignore_message ? "ignored, " + *desc.ignore_message : "ignored",
                            Color::yellow);
            break;
        case TestResult::Kind::time_failed:
            writer_.colored("FAILED (time limit exceeded)", Color::red);
            break;
        case TestResult::Kind::bench:
            writer_.colored("bench", Color::cyan);
            writer_.plain(": " + bench_summary(result.bench) + "\n");
            return;
    }
    if (time_options_ && exec_time) {
        write_time_suffix(desc, *exec_time);
    }
    writer_.plain("\n");
}

void PrettyFormatter::write_time_suffix(const TestDescriptor& desc,
                                        std::chrono::nanoseconds exec_time) {
    const std::string suffix = " <" + format_seconds_fixed(exec_time, 3) + "s>";
    const TimeThreshold threshold = time_options_->threshold_for(desc.test_type);
    if (use_color_ && exec_time >= threshold.critical) {
        writer_.colored(suffix, Color::red);
    } else if (use_color_ && exec_time >= threshold.warn) {
        writer_.colored(suffix, Color::yellow);
    } else {
        writer_.plain(suffix);
    }
}

bool PrettyFormatter::write_run_finish(const RunState& state) {
    if (state.show_output) {
        write_result_section(writer_, "successes", state.successes);
    }
    if (state.failed != 0) {
        if (!state.failures.empty()) {
            write_result_section(writer_, "failures", state.failures);
        }
        if (!state.time_failures.empty()) {
            write_result_section(writer_, "failures (time limit exceeded)", state.time_failures);
        }
    }
    write_summary_line(writer_, state);
    return state.failed == 0;
}

void PrettyFormatter::write_test_discovered(const TestDescriptor& desc,
                                            std::string_view test_kind) {
    writer_.plain(desc.name + ": " + std::string(test_kind) + "\n");
}

void PrettyFormatter::write_discovery_finish(std::size_t tests, std::size_t benchmarks,
                                             std::size_t) {
    if (tests != 0 || benchmarks != 0) {
        writer_.plain("\n");
    }
    writer_.plain(plural(tests, "test") + ", " + plural(benchmarks, "benchmark") + "\n");
}

std::unique_ptr<Formatter> make_pretty(Output& out, bool use_color, bool multithreaded,
                                       std::optional<TimeOptions> time_options) {
    return std::make_unique<PrettyFormatter>(out, use_color, multithreaded, time_options);
}

}  // namespace runner::format
