#include "runner/interrupted_report.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "runner/format/output.h"

namespace runner {
namespace {

// Held by every step of a run's report, and for good by an interrupt that takes the report over:
// run control's next step then waits for the end of the process.
std::mutex report_mutex;
// The report of the run in progress, guarded by report_mutex.
InterruptibleReport* current_report = nullptr;

}  // namespace

InterruptibleReport::InterruptibleReport(format::Formatter& formatter, RunState& state,
                                         std::chrono::steady_clock::time_point start)
    : formatter_(formatter), state_(state), start_(start) {
    const std::lock_guard lock(report_mutex);
    current_report = this;
}

InterruptibleReport::~InterruptibleReport() {
    const std::lock_guard lock(report_mutex);
    current_report = nullptr;
}

void InterruptibleReport::report(const std::function<void()>& step) {
    const std::lock_guard lock(report_mutex);
    step();
}

std::string interrupt_line(std::string_view request, std::size_t finished, std::size_t selected,
                           std::string_view cleaned_up) {
    return "run interrupted by " + std::string(request) + " after " + std::to_string(finished) +
           " of " + std::to_string(selected) + " selected " + (selected == 1 ? "test" : "tests") +
           " finished; " + std::string(cleaned_up);
}

void report_interrupt(std::string_view request, void (*clean_up)(), std::string_view cleaned_up) {
    // Never unlocked: from here on the report is the interrupt's until the process ends.
    report_mutex.lock();
    InterruptibleReport* const report = current_report;
    clean_up();
    if (report == nullptr) {
        return;
    }
    RunState& state = report->state_;
    state.exec_time = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - report->start_);
    try {
        report->formatter_.write_interrupted(state);
    } catch (const format::OutputError&) {
        // The report cannot be completed where it goes; the line below still says what happened.
    }
    const std::string line =
        interrupt_line(request, state.completed(), state.total, cleaned_up) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace runner
