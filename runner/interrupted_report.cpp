#include "runner/interrupted_report.h"

#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/os_error.h"
#include "runner/capture.h"
#include "runner/format/output.h"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

// How long an interrupted run waits for a reader of its report that takes nothing, once its
// tools have ended and its homes are gone: a pager left on its first page never reads on.
constexpr std::chrono::seconds k_reader_patience{5};
// How long the interrupt line may then wait for standard error, which may have such a reader too.
constexpr std::chrono::seconds k_line_patience{1};

// Held by a step of the report while it runs, and by the completion of an interrupted report.
std::mutex report_mutex;
// Guards the two below; held only for a moment, never across a write, so that an interrupt can
// take the report over while a step waits for its reader.
std::mutex control_mutex;
InterruptibleReport* current_report = nullptr;
bool taken_over = false;

bool is_taken_over() {
    const std::lock_guard lock(control_mutex);
    return taken_over;
}

// For run control's thread once the report is the interrupt's, which ends the process.
[[noreturn]] void wait_for_the_end_of_the_process() {
    std::mutex mutex;
    std::condition_variable never_notified;
    std::unique_lock lock(mutex);
    for (;;) {
        never_notified.wait(lock);
    }
}

// Runs `work` on a thread of its own and waits for it until `deadline`; returns whether it ended
// by then. Work that is late carries on until the process ends. Where no thread can be started,
// `work` runs here, without a bound: the report is then completed as it was before any bound.
bool run_until(Clock::time_point deadline, const std::function<void()>& work) {
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> end = ended->get_future();
    try {
        std::thread([ended, work] {
            work();
            ended->set_value();
        }).detach();
    } catch (const std::system_error&) {
        work();
        return true;
    }
    return end.wait_until(deadline) == std::future_status::ready;
}

std::string seconds_text(std::chrono::seconds duration) {
    return std::to_string(duration.count()) + " s";
}

}  // namespace

InterruptibleReport::InterruptibleReport(format::Formatter& formatter, RunState& state,
                                         std::chrono::steady_clock::time_point start)
    : formatter_(formatter), state_(state), start_(start) {
    const std::lock_guard lock(control_mutex);
    current_report = this;
}

// The interrupt's completion uses the formatter and the run state, which go with this report.
InterruptibleReport::~InterruptibleReport() {
    std::unique_lock step(report_mutex);
    {
        const std::lock_guard lock(control_mutex);
        if (!taken_over) {
            current_report = nullptr;
            return;
        }
    }
    step.unlock();
    wait_for_the_end_of_the_process();
}

void InterruptibleReport::report(const std::function<void()>& step) {
    run_step(step, false);
}

void InterruptibleReport::finish(const std::function<void()>& step) {
    run_step(step, true);
}

void InterruptibleReport::run_step(const std::function<void()>& step, bool last) {
    std::unique_lock lock(report_mutex);
    if (is_taken_over()) {
        lock.unlock();
        wait_for_the_end_of_the_process();
    }
    step();
    run_finished_ = last;
    finished_tests_ = state_.completed();
    selected_tests_ = state_.total;
}

std::optional<std::string> InterruptibleReport::complete_interrupted(
    const std::atomic<bool>& given_up) {
    const std::lock_guard lock(report_mutex);
    if (given_up || run_finished_) {
        return std::nullopt;
    }
    state_.exec_time = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_);
    try {
        formatter_.write_interrupted(state_);
    } catch (const format::OutputError& error) {
        return platform::describe(error);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

std::string interrupt_line(std::string_view request, std::size_t finished, std::size_t selected,
                           std::string_view cleaned_up) {
    return "run interrupted by " + std::string(request) + " after " + std::to_string(finished) +
           " of " + std::to_string(selected) + " selected " + (selected == 1 ? "test" : "tests") +
           " finished; " + std::string(cleaned_up);
}

void report_interrupt(std::string_view request, void (*clean_up)(), std::string_view cleaned_up) {
    show_uncaptured_output(false);
    InterruptibleReport* report = nullptr;
    {
        const std::lock_guard lock(control_mutex);
        taken_over = true;
        report = current_report;
    }
    clean_up();
    if (report == nullptr) {
        return;
    }

    struct Completion {
        std::atomic<bool> given_up{false};
        std::optional<std::string> failure;
    };
    auto completion = std::make_shared<Completion>();
    std::optional<std::string> incomplete;
    if (run_until(Clock::now() + k_reader_patience, [report, completion] {
            completion->failure = report->complete_interrupted(completion->given_up);
        })) {
        incomplete = std::move(completion->failure);
    } else {
        completion->given_up = true;
        incomplete = "standard output was not read within " + seconds_text(k_reader_patience);
    }

    std::string line =
        interrupt_line(request, report->finished_tests(), report->selected_tests(), cleaned_up);
    if (incomplete) {
        line += "; the report could not be completed: " + *incomplete;
    }
    line += "\n";
    // The process ends by the interrupt either way: a line that cannot be written has nowhere
    // else to go.
    run_until(Clock::now() + k_line_patience, [line] {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    });
}

}  // namespace runner
