// Failure reports in the platform's form, and stopping run control itself with one.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/backtrace.h"

namespace runner {

// "\nthread 'NAME' (ID) panicked at FILE:LINE:COL:\nMESSAGE\n", followed by the backtrace hint
// line on the first report of the process only, or, with backtraces enabled, by `backtrace`.
std::string failure_report(std::string_view thread_name, std::uint64_t thread_id,
                           const std::source_location& where, std::string_view message,
                           const platform::StackTrace& backtrace = {});
// The same report for a location given as its parts.
std::string failure_report(std::string_view thread_name, std::uint64_t thread_id,
                           std::string_view file, std::uint32_t line, std::uint32_t column,
                           std::string_view message, const platform::StackTrace& backtrace = {});

// Run control cannot go on (a malformed environment value, a worker that cannot start): writes
// the calling thread's failure report to standard error and ends the process with status 101.
[[noreturn]] void stop_run_control(std::string message,
                                   std::source_location where = std::source_location::current());

}  // namespace runner
