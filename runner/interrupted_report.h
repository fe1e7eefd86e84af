// A run that an interrupt cuts short: what the run holds outside the process ends at once, even
// while a report write waits for a reader that has stopped reading; the report then says what the
// run got through as far as its reader takes it, and no report of the run is torn or left
// half-written where waiting a while for the reader avoids it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runner/format/formatter.h"
#include "runner/test_result.h"

namespace runner {

// Run control's report of the run in progress, which an interrupt may take over. Every report of
// the run (a formatter call, together with the change of the run state that it shows) goes
// through `report`, so that an interrupt never comes between the two, nor into a write.
class InterruptibleReport {
  public:
    // The report of the run started at `start`, until this is destroyed. One at a time. Once an
    // interrupt has taken the report over, the destructor waits for the end of the process.
    InterruptibleReport(format::Formatter& formatter, RunState& state,
                        std::chrono::steady_clock::time_point start);
    ~InterruptibleReport();
    InterruptibleReport(const InterruptibleReport&) = delete;
    InterruptibleReport& operator=(const InterruptibleReport&) = delete;

    // Runs `step`. Once an interrupt has taken the report over, waits instead for the end of the
    // process that the interrupt brings.
    void report(const std::function<void()>& step);
    // The same for the run finish: an interrupt after it has nothing left to complete.
    void finish(const std::function<void()>& step);

  private:
    friend void report_interrupt(std::string_view, void (*)(), std::string_view);

    // For the interrupt: completes the report with the results in the run state, after the step
    // under way, unless the run finish was reported or `given_up` is set by then. Returns why the
    // report could not be completed, if it could not.
    std::optional<std::string> complete_interrupted(const std::atomic<bool>& given_up);
    // The run state's counts as of the last step that ended.
    std::size_t finished_tests() const { return finished_tests_; }
    std::size_t selected_tests() const { return selected_tests_; }

    void run_step(const std::function<void()>& step, bool last);

    format::Formatter& formatter_;
    RunState& state_;
    std::chrono::steady_clock::time_point start_;
    bool run_finished_ = false;
    // Read by an interrupt that cannot wait for the step under way.
    std::atomic<std::size_t> finished_tests_{0};
    std::atomic<std::size_t> selected_tests_{0};
};

// For the program's interrupt clean-up, on the interrupt's thread. Takes the report of the run in
// progress over: run control reports nothing more, and what test cases print without a capture
// is no longer shown (the failures that ending their tools causes are not theirs). Runs
// `clean_up` at once, whatever the report is doing. Then completes the report with the results
// reported so far (the JUnit document is closed; the other formats stand as they are, each line
// whole) once the step under way has been written, and writes one line to standard error: the
// run was interrupted by `request`, how many of the selected tests had finished, `cleaned_up`
// (what `clean_up` did) and, when the report could not be completed, why. A reader of the report
// that takes nothing is waited for 5 s; the line is then written without the rest of the report.
// Without a run in progress it only runs `clean_up`. The report stays taken: run control reports
// nothing more while the process ends.
void report_interrupt(std::string_view request, void (*clean_up)(), std::string_view cleaned_up);

// The line that report_interrupt writes for a report it completed, without its line feed.
std::string interrupt_line(std::string_view request, std::size_t finished, std::size_t selected,
                           std::string_view cleaned_up);

}  // namespace runner
