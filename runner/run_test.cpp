/*
 * Runs one test case and sends its outcome through a channel as a CompletedTest. start_test sends
 * an ignored result at once, or hands the job to a worker thread, or runs it on the calling thread
 * if starting one would block. The job calls the case's entry under the capture settings, turns a
 * thrown exception into a RaisedFailure, and classifies the outcome from that, the should-panic
 * expectation and the time limits.
 */
#include "runner/run_test.h"

#include <system_error>
#include <utility>

#include "platform/environment.h"
#include "platform/os_error.h"
#include "runner/bencher.h"
#include "runner/capture.h"
#include "runner/case_exit.h"
#include "runner/env_number.h"
#include "runner/panic.h"
#include "runner/tool_runs.h"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t k_default_stack_size = 2 * 1024 * 1024;

// What a worker needs of the run options; a worker may outlive the run under fail fast, so
// it owns copies.
struct WorkerSettings {
    bool capture = true;
    std::optional<TimeOptions> time_options;
};

std::size_t worker_stack_size() {
    // Read once, on the first call; later changes to the environment variable have no effect.
    static const std::size_t size = stack_size_from(platform::get_env("NATIVE_VESK_MIN_STACK"));
    return size;
}

void call_entry(const TestFn& entry) {
    switch (entry.kind) {
        case TestFn::Kind::static_test:
            entry.static_test();
            break;
        case TestFn::Kind::dynamic_test:
            entry.dynamic_test();
            break;
        case TestFn::Kind::static_bench:
        case TestFn::Kind::dynamic_bench:
            call_bench_entry(entry, Bencher::Mode::once);
            break;
    }
}

CompletedTest run_and_classify(const TestDescriptor& desc, const WorkerSettings& settings) {
    auto buffer = std::make_shared<CaptureBuffer>();
    ScopedCapture capture(buffer, settings.capture);
    const auto start = Clock::now();
    std::optional<RaisedFailure> raised;
    // Declared outside the try block so that failure_block can still use it after the case has
    // ended; RunningCase, inside the block, is destroyed before the handler runs.
    const CaseToolRuns tool_runs;
    try {
        const RunningCase running(desc.name);
        call_entry(desc.entry);
    } catch (...) {
        raised = describe_current_exception(desc.source_file, desc.start_line, desc.start_col);
        report_failure(*raised);
    }
    std::optional<std::chrono::nanoseconds> exec_time;
    // The clock is read after the handler, so for a case that threw, the time includes describing
    // and reporting the exception.
    if (settings.time_options) {
        exec_time = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    }
    // Capture lasts until here so that the report written in the handler joins the case's own
    // output; the buffer is read afterwards.
    capture.restore();
    TestResult result = classify_outcome(desc, raised, exec_time, settings.time_options);
    std::string failure_runs = result.is_failure() ? tool_runs.failure_block(desc.name) : "";
    return CompletedTest{desc, std::move(result), exec_time, buffer->contents(),
                         std::move(failure_runs)};
}

// Says why a worker's own bookkeeping failed after its case ended (out of memory copying the
// output, an exception that cannot be described); call only inside a catch block.
void add_cause(std::string& message) noexcept {
    try {
        throw;
    } catch (const std::exception& error) {
        // Appending can itself run out of memory, and an exception leaving this noexcept function
        // would end the process.
        try {
            if (const char* what = error.what(); what != nullptr) {
                message += ": ";
                message += what;
            }
        } catch (...) {
            // The message without its cause still says what failed.
        }
    } catch (...) {
        // Not a std::exception: nothing more to say than the message does.
    }
}

// Sends exactly one completed test, whatever happens after the case's entry returns. The
// failure that stands in for it is made before the case runs, so that it needs no memory that
// the case may have used up.
void run_on_this_thread(const TestDescriptor& desc, const WorkerSettings& settings,
                        CompletedChannel& channel) {
    CompletedTest fallback{
        desc,
        TestResult{
            TestResult::Kind::failed_msg, "the test runner failed while completing this test", {}},
        std::nullopt,
        {}};
    try {
        channel.send(run_and_classify(desc, settings));
        return;
    } catch (...) {
        add_cause(fallback.result.message);
    }
    channel.send(std::move(fallback));
}

std::string did_not_panic_message(const TestDescriptor& desc) {
    std::string message = "test did not panic as expected";
    if (!desc.source_file.empty()) {
        message += " at " + desc.source_file + ":" + std::to_string(desc.start_line) + ":" +
                   std::to_string(desc.start_col);
    }
    return message;
}

TestResult failed_with(std::string message) {
    return TestResult{TestResult::Kind::failed_msg, std::move(message), {}};
}

// The checks narrow step by step. With no expectation, any exception is a failure; with one,
// raising nothing is. Past that, Kind::yes accepts any payload, while the remaining case needs a
// text containing the expected string: `ready` accepts `assertion failed: ready`.
TestResult classify_raised(const TestDescriptor& desc, const std::optional<RaisedFailure>& raised) {
    const ShouldPanic& expectation = desc.should_panic;
    if (expectation.kind == ShouldPanic::Kind::no) {
        return TestResult{raised ? TestResult::Kind::failed : TestResult::Kind::ok, {}, {}};
    }
    if (!raised) {
        return failed_with(did_not_panic_message(desc));
    }
    if (expectation.kind == ShouldPanic::Kind::yes) {
        return TestResult{};
    }
    if (!raised->text) {
        return failed_with("expected panic with string value,\n found non-string value: `" +
                           raised->type_name +
                           "`\n     expected substring: " + debug_quote(expectation.expected));
    }
    if (raised->text->find(expectation.expected) != std::string::npos) {
        return TestResult{};
    }
    return failed_with("panic did not contain expected string\n      panic message: " +
                       debug_quote(*raised->text) +
                       "\n expected substring: " + debug_quote(expectation.expected));
}

}  // namespace

std::size_t stack_size_from(const std::optional<std::string>& value) {
    if (!value) {
        return k_default_stack_size;
    }
    // A value that parse_env_number rejects gives the default, like an unset one; an accepted
    // value is used with no minimum applied here.
    const std::optional<std::uint64_t> parsed = parse_env_number(*value);
    return parsed ? static_cast<std::size_t>(*parsed) : k_default_stack_size;
}

TestResult classify_outcome(const TestDescriptor& desc, const std::optional<RaisedFailure>& raised,
                            std::optional<std::chrono::nanoseconds> exec_time,
                            const std::optional<TimeOptions>& time_options) {
    TestResult result = classify_raised(desc, raised);
    // Only a case that passed can become time_failed, so a real failure keeps its own result.
    // Reaching the limit is enough: with a critical limit of 100 ms, exactly 100 ms fails and 99
    // ms passes.
    if (result.kind == TestResult::Kind::ok && time_options && time_options->enforce_time_limits &&
        exec_time && *exec_time >= time_options->threshold_for(desc.test_type).critical) {
        result.kind = TestResult::Kind::time_failed;
    }
    return result;
}

std::optional<platform::Thread> start_test(const RunOptions& options, TestDescriptor desc,
                                           std::shared_ptr<CompletedChannel> channel) {
    // A case that is not run still sends one result, so a receiver counting completed tests gets
    // one for it. An empty return means there is no thread to join.
    if (!options.run_tests || desc.ignore) {
        channel->send(CompletedTest{
            std::move(desc), TestResult{TestResult::Kind::ignored, {}, {}}, std::nullopt, {}});
        return std::nullopt;
    }
    WorkerSettings settings{!options.nocapture, options.time_options};
    platform::Thread::Options thread_options{desc.name, worker_stack_size()};
    // Captured by value: the worker shares ownership of the channel and has its own descriptor, so
    // both stay valid after start_test returns.
    auto work = [desc, settings, channel] { run_on_this_thread(desc, settings, *channel); };
    try {
        // work is passed without std::move because the handler below may still have to call it.
        return platform::Thread::start(std::move(thread_options), work);
    } catch (const platform::WouldBlock&) {
        // The case runs to its end here before start_test returns, without the thread name and
        // stack size requested above.
        work();
        return std::nullopt;
    } catch (const std::system_error& error) {
        stop_run_control("failed to spawn thread to run test: " + platform::describe(error));
    }
}

}  // namespace runner
