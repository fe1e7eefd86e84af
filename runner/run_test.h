// The worker side of one test case: its thread, its captured output and its outcome.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/thread.h"
#include "runner/channel.h"
#include "runner/raised_failure.h"
#include "runner/run_options.h"
#include "runner/test_result.h"

namespace runner {

using CompletedChannel = Channel<CompletedTest>;

// Starts `desc` and returns its worker, whose completed test arrives through `channel`.
// Returns nullopt when no worker was needed: an ignored test case (or any, with run tests off)
// is sent as ignored at once, and one whose thread the system refused for now has already run
// on the calling thread. Any other refusal to start a thread stops run control.
std::optional<platform::Thread> start_test(const RunOptions& options, TestDescriptor desc,
                                           std::shared_ptr<CompletedChannel> channel);

// The outcome of a test case from what its body raised (nullopt: nothing) and how long it ran.
TestResult classify_outcome(const TestDescriptor& desc, const std::optional<RaisedFailure>& raised,
                            std::optional<std::chrono::nanoseconds> exec_time,
                            const std::optional<TimeOptions>& time_options);

// Worker stack size from `NATIVE_VESK_MIN_STACK`'s value; 2 MiB when unset or not a number.
std::size_t stack_size_from(const std::optional<std::string>& value);

}  // namespace runner
