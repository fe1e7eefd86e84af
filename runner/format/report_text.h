// Pieces shared by the human-readable reports: number and time formats, coloured writes, the
// test line head, result sections and the summary line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/format/output.h"
#include "runner/test_descriptor.h"
#include "runner/test_result.h"

namespace runner::format {

// "1 test", "0 tests", "22 tests".
std::string plural(std::size_t count, std::string_view word);

// Seconds in fixed notation with `decimals` digits after the point (0 to 9), rounded half up:
// 1234567 ns with 3 decimals is "0.001".
std::string format_seconds_fixed(std::chrono::nanoseconds duration, int decimals);

// "\nrunning 2 tests (shuffle seed: 42)\n".
std::string run_start_line(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed);

// "test NAME has been running for over 60 seconds\n".
std::string timeout_line(const TestDescriptor& desc);

// "test NAME ... " or, for a test with a mode, "test NAME - MODE ... ".
std::string test_line_head(const TestDescriptor& desc);

// Writes each piece as one write; a coloured piece is wrapped in a colour change and a reset
// when colour is wanted and the output is a terminal that can set the colour.
class ReportWriter {
  public:
    ReportWriter(Output& out, bool use_color) : out_(out), use_color_(use_color) {}

    void plain(std::string_view text) { out_.write(text); }
    void colored(std::string_view text, Color color);

  private:
    Output& out_;
    bool use_color_;
};

// The recorded results whose outcome is one of `kinds`, in order of arrival.
std::vector<const CompletedTest*> results_with(const RunState& state,
                                               std::initializer_list<TestResult::Kind> kinds);

// "\nHEADING:\n", the captured outputs of the entries that have any (a failure's message as a
// note after its output), "\nHEADING:\n" and the sorted names.
void write_result_section(ReportWriter& writer, std::string_view heading,
                          const std::vector<const CompletedTest*>& entries);

// "\ntest result: ok. 1 passed; ...; finished in 0.12s\n\n".
void write_summary_line(ReportWriter& writer, const RunState& state);

}  // namespace runner::format
