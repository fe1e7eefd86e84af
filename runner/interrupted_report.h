// A run that an interrupt cuts short: the report says what the run got through and what became of
// it, and no report of the run is torn or left half-written.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "runner/format/formatter.h"
#include "runner/test_result.h"

namespace runner {

// Run control's report of the run in progress, which an interrupt may take over. Every report of
// the run (a formatter call, together with the change of the run state that it shows) goes
// through `report`, so that an interrupt never comes between the two, nor into a write.
class InterruptibleReport {
  public:
    // The report of the run started at `start`, until this is destroyed. One at a time.
    InterruptibleReport(format::Formatter& formatter, RunState& state,
                        std::chrono::steady_clock::time_point start);
    ~InterruptibleReport();
    InterruptibleReport(const InterruptibleReport&) = delete;
    InterruptibleReport& operator=(const InterruptibleReport&) = delete;

    // Runs `step`. Once an interrupt has taken the report over, waits instead for the end of the
    // process that the interrupt brings.
    void report(const std::function<void()>& step);

  private:
    friend void report_interrupt(std::string_view, void (*)(), std::string_view);

    format::Formatter& formatter_;
    RunState& state_;
    std::chrono::steady_clock::time_point start_;
};

// For the program's interrupt clean-up, on the interrupt's thread. Takes the report of the run in
// progress over (after a report under way), runs `clean_up`, then completes the report with the
// results reported so far (the JUnit document is closed; the other formats stand as they are,
// each line whole) and writes one line to standard error: the run was interrupted by `request`,
// how many of the selected tests had finished, and `cleaned_up` (what `clean_up` did). Without a
// run in progress it only runs `clean_up`. The report stays taken: run control reports nothing
// more while the process ends.
void report_interrupt(std::string_view request, void (*clean_up)(), std::string_view cleaned_up);

// The line that report_interrupt writes, without its line feed.
std::string interrupt_line(std::string_view request, std::size_t finished, std::size_t selected,
                           std::string_view cleaned_up);

}  // namespace runner
