/*
 * Turns run events into the compact report. Passing and ignored tests add one coloured character
 * to a shared line, while a failure first closes that line and then takes its own. Two counters
 * carry the state between events: count_ runs through the whole report, and column_ tells how much
 * of the current line is filled. The closing sections and the summary are built from the RunState
 * by the shared report helpers.
 */
#include "runner/format/terse_formatter.h"

#include "runner/bencher.h"

namespace runner::format {
namespace {

// A line holds this many result characters, then the progress mark.
constexpr std::size_t k_line_width = 87;

}  // namespace

void TerseFormatter::write_run_start(std::size_t test_count,
                                     std::optional<std::uint64_t> shuffle_seed) {
    writer_.plain(run_start_line(test_count, shuffle_seed));
}

void TerseFormatter::write_test_start(const TestDescriptor& desc) {
    // The head ends without a newline and the bench result completes the line, which holds only if
    // no other test can report in between.
    if (!multithreaded_ && desc.entry.is_bench()) {
        writer_.plain(test_line_head(desc));
    }
}

void TerseFormatter::write_timeout(const TestDescriptor& desc) {
    writer_.plain(timeout_line(desc));
}

void TerseFormatter::write_result(const CompletedTest& test, const RunState& state) {
    switch (test.result.kind) {
        case TestResult::Kind::ok:
            write_short_result(".", Color::green, state);
            break;
        case TestResult::Kind::ignored:
            write_short_result("i", Color::yellow, state);
            break;
        case TestResult::Kind::failed:
        case TestResult::Kind::failed_msg:
        case TestResult::Kind::time_failed:
            write_failure_line(test.desc, state);
            break;
        case TestResult::Kind::bench:
            writer_.colored("bench", Color::cyan);
            writer_.plain(": " + bench_summary(test.result.bench) + "\n");
            break;
    }
}

void TerseFormatter::write_short_result(std::string_view mark, Color color, const RunState& state) {
    writer_.colored(mark, color);
    ++count_;
    ++column_;
    // The mark resets column_, so this is true at the 87th character of each line.
    if (column_ % (k_line_width + 1) == k_line_width) {
        write_progress_mark(state);
    }
}

void TerseFormatter::write_interrupted(const RunState& state) {
    if (column_ != 0) {
        write_progress_mark(state);
    }
}

void TerseFormatter::write_progress_mark(const RunState& state) {
    writer_.plain(" " + std::to_string(count_) + "/" + std::to_string(state.total) + "\n");
    // Only the column starts again; count_ goes on, so the next full line ends in a higher total.
    column_ = 0;
}

void TerseFormatter::write_failure_line(const TestDescriptor& desc, const RunState& state) {
    // The mark is written before this failure is counted: after one failure and five short results
    // it reads 6, not 7.
    if (column_ != 0) {
        write_progress_mark(state);
    }
    ++count_;
    writer_.plain(desc.name + " --- ");
    writer_.colored("FAILED", Color::red);
    writer_.plain("\n");
}

void TerseFormatter::write_run_finish(const RunState& state) {
    using Kind = TestResult::Kind;
    if (show_output_) {
        // Both headings appear even when no test passed.
        write_result_section(writer_, "successes", results_with(state, {Kind::ok}));
    }
    // Time-limit failures have no section of their own here; the summary counts them.
    if (!state.succeeded()) {
        write_result_section(writer_, "failures",
                             results_with(state, {Kind::failed, Kind::failed_msg}));
    }
    write_summary_line(writer_, state);
    const std::vector<const CompletedTest*> ignores = results_with(state, {Kind::ignored});
    // The message is printed only when the run's sole test was ignored and gave a reason; the
    // optional is checked here before it is read below.
    if (state.total == 1 && ignores.size() == 1 && ignores.front()->desc.ignore_message) {
        const TestDescriptor& desc = ignores.front()->desc;
        writer_.plain("test: " + desc.name + ", ignore_message: " + *desc.ignore_message + "\n\n");
    }
}

void TerseFormatter::write_test_discovered(const TestDescriptor& desc, std::string_view test_kind) {
    writer_.plain(desc.name + ": " + std::string(test_kind) + "\n");
}

}  // namespace runner::format
