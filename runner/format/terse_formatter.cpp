#include "runner/format/terse_formatter.h"

#include "runner/bench.h"

namespace runner::format {
namespace {

// A line holds this many result characters, then the progress mark.
constexpr std::size_t k_line_width = 87;

}  // namespace

void TerseFormatter::write_run_start(std::size_t test_count,
                                     std::optional<std::uint64_t> shuffle_seed) {
    total_ = test_count;
    writer_.plain(run_start_line(test_count, shuffle_seed));
}

void TerseFormatter::write_test_start(const TestDescriptor& desc) {
    if (!multithreaded_ && desc.entry.is_bench()) {
        writer_.plain(test_line_head(desc));
    }
}

void TerseFormatter::write_timeout(const TestDescriptor& desc) {
    writer_.plain(timeout_line(desc));
}

void TerseFormatter::write_result(const TestDescriptor& desc, const TestResult& result,
                                  std::optional<std::chrono::nanoseconds>, std::string_view,
                                  const RunState&) {
    switch (result.kind) {
        case TestResult::Kind::ok:
            write_short_result(".", Color::green);
            break;
        case TestResult::Kind::ignored:
            write_short_result("i", Color::yellow);
            break;
        case TestResult::Kind::failed:
        case TestResult::Kind::failed_msg:
        case TestResult::Kind::time_failed:
            write_failure_line(desc);
            break;
        case TestResult::Kind::bench:
            writer_.colored("bench", Color::cyan);
            writer_.plain(": " + bench_summary(result.bench) + "\n");
            break;
    }
}

void TerseFormatter::write_short_result(std::string_view mark, Color color) {
    writer_.colored(mark, color);
    ++count_;
    ++column_;
    if (column_ % (k_line_width + 1) == k_line_width) {
        write_progress_mark();
    }
}

void TerseFormatter::write_progress_mark() {
    writer_.plain(" " + std::to_string(count_) + "/" + std::to_string(total_) + "\n");
    column_ = 0;
}

void TerseFormatter::write_failure_line(const TestDescriptor& desc) {
    if (column_ != 0) {
        write_progress_mark();
    }
    ++count_;
    writer_.plain(desc.name + " --- ");
    writer_.colored("FAILED", Color::red);
    writer_.plain("\n");
}

bool TerseFormatter::write_run_finish(const RunState& state) {
    if (state.show_output) {
        write_result_section(writer_, "successes", state.successes);
    }
    // Time-limit failures have no section of their own here; the summary counts them.
    if (state.failed != 0) {
        write_result_section(writer_, "failures", state.failures);
    }
    write_summary_line(writer_, state);
    if (total_ == 1 && state.ignores.size() == 1 && state.ignores.front().desc.ignore_message) {
        const TestDescriptor& desc = state.ignores.front().desc;
        writer_.plain("test: " + desc.name + ", ignore_message: " + *desc.ignore_message + "\n\n");
    }
    return state.failed == 0;
}

void TerseFormatter::write_test_discovered(const TestDescriptor& desc, std::string_view test_kind) {
    writer_.plain(desc.name + ": " + std::string(test_kind) + "\n");
}

std::unique_ptr<Formatter> make_terse(Output& out, bool use_color, bool multithreaded) {
    return std::make_unique<TerseFormatter>(out, use_color, multithreaded);
}

}  // namespace runner::format
