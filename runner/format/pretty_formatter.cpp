/*
 * Turns the events of a test run, or of a listing, into a readable report that is written as they
 * arrive. A test line has two halves, a head with the name and then the outcome: with one worker
 * the head is printed when the test starts, with several it comes together with the result.
 * head_written_ carries that state from write_test_start to write_result, and write_interrupted
 * reads it. Failure details are held back until write_run_finish, which picks them out of the run
 * state.
 */
#include "runner/format/pretty_formatter.h"

#include "runner/bencher.h"

namespace runner::format {

void PrettyFormatter::write_run_start(std::size_t test_count,
                                      std::optional<std::uint64_t> shuffle_seed) {
    writer_.plain(run_start_line(test_count, shuffle_seed));
}

void PrettyFormatter::write_test_start(const TestDescriptor& desc) {
    // With several workers results arrive out of order, so the head waits for the result.
    if (!options_.multithreaded) {
        writer_.plain(test_line_head(desc));
        head_written_ = true;
    }
}

void PrettyFormatter::write_interrupted(const RunState&) {
    // Set only between a start and its result with a single worker; with several, no head was
    // printed, so there is no open line to end.
    if (head_written_) {
        writer_.plain("\n");
    }
}

void PrettyFormatter::write_timeout(const TestDescriptor& desc) {
    writer_.plain(timeout_line(desc));
}

void PrettyFormatter::write_result(const CompletedTest& test, const RunState&) {
    const TestDescriptor& desc = test.desc;
    head_written_ = false;
    if (options_.multithreaded) {
        writer_.plain(test_line_head(desc));
    }
    switch (test.result.kind) {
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
        // Benchmarks end their own line and return early, so they get no time suffix.
        case TestResult::Kind::bench:
            writer_.colored("bench", Color::cyan);
            writer_.plain(": " + bench_summary(test.result.bench) + "\n");
            return;
    }
    if (options_.time_options && test.exec_time) {
        write_time_suffix(desc, *test.exec_time);
    }
    writer_.plain("\n");
}

void PrettyFormatter::write_time_suffix(const TestDescriptor& desc,
                                        std::chrono::nanoseconds exec_time) {
    const std::string suffix = " <" + format_seconds_fixed(exec_time, 3) + "s>";
    const TimeThreshold threshold = options_.time_options->threshold_for(desc.test_type);
    // Compares the exact duration, not the rounded text: 499999999 ns prints as 0.500s but stays
    // below a 500 ms warning limit. Critical comes first, since a time past it would normally pass
    // the warn test too.
    if (options_.use_color && exec_time >= threshold.critical) {
        writer_.colored(suffix, Color::red);
    } else if (options_.use_color && exec_time >= threshold.warn) {
        writer_.colored(suffix, Color::yellow);
    } else {
        writer_.plain(suffix);
    }
}

void PrettyFormatter::write_run_finish(const RunState& state) {
    using Kind = TestResult::Kind;
    // Successes are written on request even when there are none, while the failure sections below
    // appear only when they have entries.
    if (options_.show_output) {
        write_result_section(writer_, "successes", results_with(state, {Kind::ok}));
    }
    if (!state.succeeded()) {
        const auto failures = results_with(state, {Kind::failed, Kind::failed_msg});
        if (!failures.empty()) {
            write_result_section(writer_, "failures", failures);
        }
        const auto time_failures = results_with(state, {Kind::time_failed});
        if (!time_failures.empty()) {
            write_result_section(writer_, "failures (time limit exceeded)", time_failures);
        }
    }
    write_summary_line(writer_, state);
}

void PrettyFormatter::write_test_discovered(const TestDescriptor& desc,
                                            std::string_view test_kind) {
    writer_.plain(desc.name + ": " + std::string(test_kind) + "\n");
}

void PrettyFormatter::write_discovery_finish(std::size_t tests, std::size_t benchmarks,
                                             std::size_t) {
    // The blank line parts the names from the totals, so an empty listing goes without it.
    if (tests != 0 || benchmarks != 0) {
        writer_.plain("\n");
    }
    writer_.plain(plural(tests, "test") + ", " + plural(benchmarks, "benchmark") + "\n");
}

}  // namespace runner::format
