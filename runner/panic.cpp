/*
 * Builds the text of a failure report, and ends the process with one when run control has to stop.
 * The overload taking a source location unpacks it and calls the one taking parts, so the format
 * and the choice between backtrace and hint sit in one place. With backtraces off, building a
 * report uses up the hint for the whole process, even if the text is never written.
 */
#include "runner/panic.h"

#include <atomic>
#include <cstdlib>

#include "platform/paths.h"
#include "platform/thread.h"
#include "runner/console_write.h"
#include "runner/failure_backtrace.h"

namespace runner {
namespace {

constexpr std::string_view k_backtrace_hint =
    "note: run with `NATIVE_VESK_BACKTRACE=1` environment variable to display a backtrace\n";

// The hint belongs to the first report of the process, whichever thread writes it.
std::atomic<bool> hint_given{false};

}  // namespace

std::string failure_report(std::string_view thread_name, std::uint64_t thread_id,
                           std::string_view file, std::uint32_t line, std::uint32_t column,
                           std::string_view message, const platform::StackTrace& backtrace) {
    std::string report = "\nthread '";
    report += thread_name;
    report += "' (" + std::to_string(thread_id) + ") panicked at ";
    report += platform::native_source_path(file);
    report += ":" + std::to_string(line) + ":" + std::to_string(column) + ":\n";
    report += message;
    report += "\n";
    // exchange sets the flag and returns its old value in one step, so when two threads report at
    // once only one reads false and adds the hint.
    if (backtraces_enabled()) {
        report += backtrace_lines(backtrace);
    } else if (!hint_given.exchange(true)) {
        report += k_backtrace_hint;
    }
    return report;
}

std::string failure_report(std::string_view thread_name, std::uint64_t thread_id,
                           const std::source_location& where, std::string_view message,
                           const platform::StackTrace& backtrace) {
    return failure_report(thread_name, thread_id, where.file_name(), where.line(), where.column(),
                          message, backtrace);
}

void stop_run_control(std::string message, std::source_location where) {
    const std::string name = platform::current_thread_name().value_or("<unnamed>");
    const std::string report = failure_report(name, platform::current_thread_number(), where,
                                              message, capture_failure_backtrace());
    {
        // Released before std::exit, which does not unwind this stack: a lock still held there
        // would block any exit handler that needs the console.
        const std::lock_guard lock(console_mutex());
        // The process ends with 101 either way; a report that cannot be written has nowhere
        // else to go.
        static_cast<void>(write_stream_locked(stderr, report));
    }
    std::exit(101);
}

}  // namespace runner
