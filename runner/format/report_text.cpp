/*
 * Builds the text shared by the human-readable reports and writes the larger pieces through a
 * ReportWriter. The functions that return strings touch no output, so a formatter decides when
 * their text goes out. At the end of a run, results_with picks entries from the RunState,
 * write_result_section prints their output and names, and write_summary_line gives the verdict and
 * the counts. Nothing is kept between calls: counts and results come from the state passed in.
 */
#include "runner/format/report_text.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "runner/utf8.h"

namespace runner::format {

std::string plural(std::size_t count, std::string_view word) {
    std::string text = std::to_string(count) + " " + std::string(word);
    if (count != 1) {
        text += "s";
    }
    return text;
}

std::string format_seconds_fixed(std::chrono::nanoseconds duration, int decimals) {
    if (decimals < 0 || decimals > 9) {
        throw std::invalid_argument("format_seconds_fixed: decimals must be 0 to 9");
    }
    // Integer arithmetic, so that the same duration always reads the same in every report.
    const bool negative = duration.count() < 0;
    // Negating after the cast to unsigned gives the right magnitude even for the lowest 64-bit
    // count, whose signed negation would overflow.
    const std::uint64_t nanos = negative ? 0 - static_cast<std::uint64_t>(duration.count())
                                         : static_cast<std::uint64_t>(duration.count());
    // Nanoseconds in one step of the last digit shown: 1000000 for 3 decimals, and 1 for 9, where
    // no remainder is left to round.
    std::uint64_t unit = 1;
    for (int i = decimals; i < 9; ++i) {
        unit *= 10;
    }
    // Only the remainder is doubled, so the product stays small. 1500000 ns with 3 decimals is 1
    // step and 500000 over; doubled, that reaches 1000000 and the result is 2.
    const std::uint64_t scaled = nanos / unit + (nanos % unit * 2 >= unit ? 1 : 0);
    std::uint64_t per_second = 1;
    for (int i = 0; i < decimals; ++i) {
        per_second *= 10;
    }
    // The sign depends on the rounded value, so -1 ns with 3 decimals reads "0.000" and not
    // "-0.000".
    std::string text = negative && scaled != 0 ? "-" : "";
    text += std::to_string(scaled / per_second);
    if (decimals > 0) {
        const std::string fraction = std::to_string(scaled % per_second);
        // The remainder has lost its leading zeros: 1 step with 3 decimals gives "1", padded to
        // "001". It is below 10^decimals, so the padding length cannot go negative.
        text +=
            "." + std::string(static_cast<std::size_t>(decimals) - fraction.size(), '0') + fraction;
    }
    return text;
}

std::string run_start_line(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) {
    std::string line =
        "\nrunning " + std::to_string(test_count) + (test_count == 1 ? " test" : " tests");
    if (shuffle_seed) {
        line += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
    }
    return line + "\n";
}

std::string timeout_line(const TestDescriptor& desc) {
    return "test " + desc.name + " has been running for over 60 seconds\n";
}

std::string test_line_head(const TestDescriptor& desc) {
    std::string_view mode;
    // An ignored test keeps an empty mode whatever its other flags say.
    if (!desc.ignore) {
        if (desc.should_panic.kind != ShouldPanic::Kind::no) {
            mode = "should panic";
        } else if (desc.compile_fail) {
            mode = "compile fail";
        } else if (desc.no_run) {
            mode = "compile";
        }
    }
    if (mode.empty()) {
        return "test " + desc.name + " ... ";
    }
    return "test " + desc.name + " - " + std::string(mode) + " ... ";
}

void ReportWriter::colored(std::string_view text, Color color) {
    Terminal* terminal = use_color_ ? out_.terminal() : nullptr;
    // Without a terminal, or when it refuses the colour, the text still goes out and no reset
    // follows, as no colour was set.
    if (terminal == nullptr || !terminal->set_foreground(color)) {
        out_.write(text);
        return;
    }
    try {
        out_.write(text);
    } catch (...) {
        // The write error is what run control reports; a failing reset must not hide it.
        try {
            terminal->reset();
        } catch (...) {
        }
        throw;
    }
    // Outside the catch block, so an exception from this reset does reach the caller.
    terminal->reset();
}

std::vector<const CompletedTest*> results_with(const RunState& state,
                                               std::initializer_list<TestResult::Kind> kinds) {
    std::vector<const CompletedTest*> found;
    for (const CompletedTest& test : state.results) {
        if (std::find(kinds.begin(), kinds.end(), test.result.kind) != kinds.end()) {
            // The pointers borrow from the state's results and are good only while those stay in
            // place.
            found.push_back(&test);
        }
    }
    return found;
}

void write_result_section(ReportWriter& writer, std::string_view heading,
                          const std::vector<const CompletedTest*>& entries) {
    const std::string heading_line = "\n" + std::string(heading) + ":\n";
    writer.plain(heading_line);

    std::vector<std::string> blocks;
    for (const CompletedTest* entry : entries) {
        // A copy, so that the note can be added without changing the recorded result.
        std::string output = entry->stdout_bytes;
        if (entry->result.kind == TestResult::Kind::failed_msg) {
            output += "note: " + entry->result.message;
        }
        if (!output.empty()) {
            blocks.push_back("---- " + entry->desc.name + " stdout ----\n" +
                             decode_utf8_lossy(output) + "\n");
        }
    }
    if (!blocks.empty()) {
        writer.plain("\n");
        for (const std::string& block : blocks) {
            writer.plain(block);
        }
    }

    writer.plain(heading_line);
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const CompletedTest* entry : entries) {
        names.push_back(entry->desc.name);
    }
    // Sorts views of the names only; the entries, and so the output blocks above, keep their
    // order.
    std::sort(names.begin(), names.end());
    for (std::string_view name : names) {
        writer.plain("    " + std::string(name) + "\n");
    }
}

void write_summary_line(ReportWriter& writer, const RunState& state) {
    writer.plain("\ntest result: ");
    if (state.succeeded()) {
        writer.colored("ok", Color::green);
    } else {
        writer.colored("FAILED", Color::red);
    }
    writer.plain(". " + std::to_string(state.passed) + " passed; " + std::to_string(state.failed) +
                 " failed; " + std::to_string(state.ignored) + " ignored; " +
                 std::to_string(state.measured) + " measured; " +
                 std::to_string(state.filtered_out) + " filtered out");
    // A run with no recorded time is reported as "0.00s".
    const std::chrono::nanoseconds duration = state.exec_time.value_or(std::chrono::nanoseconds(0));
    writer.plain("; finished in " + format_seconds_fixed(duration, 2) + "s");
    writer.plain("\n\n");
}

}  // namespace runner::format
