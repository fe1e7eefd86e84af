/*
 * Runs the selected tests and benchmarks and reports each as it completes. run_on_console selects,
 * shuffles and splits off the benchmarks to measure, then hands the tests to the serial or the
 * parallel loop. Both loops start tests with start_test, take results from a channel and pass them
 * to a ResultHandler, which logs, records and prints them. They return true when fail fast ended
 * them early, and then the measured benchmarks are skipped.
 */
#include "runner/console_run.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/thread.h"
#include "runner/bencher.h"
#include "runner/capture.h"
#include "runner/early_stop.h"
#include "runner/env_number.h"
#include "runner/interrupted_report.h"
#include "runner/log_file.h"
#include "runner/panic.h"
#include "runner/run_test.h"
#include "runner/selection.h"
#include "runner/shuffle.h"
#include "runner/tool_runs.h"
#include "runner/worker_end.h"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

// The main thread's side of a run: every result goes through here, in order of arrival.
class ResultHandler {
  public:
    ResultHandler(format::Formatter& formatter, LogFile* log, RunState& state,
                  InterruptibleReport& report)
        : formatter_(formatter), log_(log), state_(state), report_(report) {}

    void handle(CompletedTest test) {
        if (test.result.is_failure()) {
            keep_failure_block(std::move(test.tool_runs));
        }
        report_.report([&] {
            if (log_ != nullptr) {
                // Logged first, because the record call below moves the test away.
                log_->write(outcome_log_line(test.desc, test.result, test.exec_time));
            }
            formatter_.write_result(state_.record(std::move(test)), state_);
        });
    }

    // Every other report of the run.
    void report(const std::function<void()>& step) { report_.report(step); }

  private:
    format::Formatter& formatter_;
    LogFile* log_;
    RunState& state_;
    InterruptibleReport& report_;
};

bool stops_fail_fast(const RunOptions& options, const TestResult& result) {
    return options.fail_fast && result.is_failure();
}

// Each returns true when fail fast stopped the run.
bool execute_serially(const RunOptions& options, const std::vector<TestDescriptor>& tests,
                      format::Formatter& formatter, ResultHandler& handler) {
    auto channel = std::make_shared<CompletedChannel>();
    for (const TestDescriptor& desc : tests) {
        handler.report([&] { formatter.write_test_start(desc); });
        std::optional<platform::Thread> worker = start_test(options, desc, channel);
        // The worker sends before it ends, so its result is waiting once it has been joined;
        // joining first saves a second sleep and wake-up for every test case.
        const bool ended_normally = !worker || worker->join();
        // After an abnormal end the worker may have sent nothing, so that case has its own
        // receive, which is also given the test's descriptor.
        CompletedTest test =
            ended_normally ? channel->receive() : receive_after_abnormal_end(*channel, desc);
        mark_abnormal_end(ended_normally, test);
        // Decided before the result is moved into the handler; the failing test is still reported
        // before the run stops.
        const bool stop = stops_fail_fast(options, test.result);
        handler.handle(std::move(test));
        if (stop) {
            return true;
        }
    }
    return false;
}

bool execute_in_parallel(const RunOptions& options, const std::vector<TestDescriptor>& tests,
                         format::Formatter& formatter, ResultHandler& handler,
                         const ConsoleRunSettings& settings) {
    struct Deadline {
        Clock::time_point when;
        const TestDescriptor* desc;
    };
    auto channel = std::make_shared<CompletedChannel>();
    // Keyed by the name that a result brings back, so names must be unique within the run. A test
    // started without a thread also has an entry and fills a slot until its result is received.
    std::unordered_map<std::string, std::optional<platform::Thread>> running;
    // Each deadline is a start time plus the same interval, so the queue is in time order and the
    // front is the next to expire. The pointers into tests hold because the vector does not change
    // during the run.
    std::deque<Deadline> deadlines;
    std::size_t next = 0;
    while (next < tests.size() || !running.empty()) {
        while (running.size() < settings.workers && next < tests.size()) {
            const TestDescriptor& desc = tests[next++];
            handler.report([&] { formatter.write_test_start(desc); });
            const Clock::time_point started = Clock::now();
            running.emplace(desc.name, start_test(options, desc, channel));
            deadlines.push_back({started + settings.timeout_warning, &desc});
        }
        std::optional<CompletedTest> test;
        while (!test) {
            // Without deadlines, when every running test has passed its own, the wait has no time
            // limit. Otherwise it also ends at the next deadline, with no result.
            test = deadlines.empty() ? channel->receive()
                                     : channel->receive_until(deadlines.front().when);
            const Clock::time_point now = Clock::now();
            while (!deadlines.empty() && deadlines.front().when <= now) {
                const TestDescriptor* desc = deadlines.front().desc;
                deadlines.pop_front();
                // A finished test keeps its deadline in the queue until it expires, when this
                // check drops it silently. The second condition covers the test whose result has
                // just arrived and which is still in running. As the deadline is popped either
                // way, a test is warned of at most once.
                if (running.contains(desc->name) && !(test && test->desc.name == desc->name)) {
                    handler.report([&] { formatter.write_timeout(*desc); });
                }
            }
        }
        const auto worker = running.find(test->desc.name);
        std::optional<platform::Thread>& thread = worker->second;
        mark_abnormal_end(!thread || thread->join(), *test);
        running.erase(worker);
        const bool stop = stops_fail_fast(options, test->result);
        handler.handle(std::move(*test));
        if (stop) {
            return true;
        }
    }
    return false;
}

// Runs on the calling thread, with no worker. An exception becomes a failed result, so the
// benchmarks after it still run.
CompletedTest measure_benchmark(const TestDescriptor& desc) {
    auto buffer = std::make_shared<CaptureBuffer>();
    ScopedCapture capture(buffer);
    TestResult result{TestResult::Kind::bench, {}, {}};
    try {
        const Bencher bencher = call_bench_entry(desc.entry, Bencher::Mode::measure);
        result.bench = bencher.samples().value_or(BenchSamples{});
    } catch (...) {
        report_failure(
            describe_current_exception(desc.source_file, desc.start_line, desc.start_col));
        result = TestResult{TestResult::Kind::failed, {}, {}};
    }
    capture.restore();
    return CompletedTest{desc, std::move(result), std::nullopt, buffer->contents()};
}

// A given seed turns shuffling on even without the shuffle option. Otherwise shuffle takes the
// wall clock in nanoseconds, so the order differs from run to run; no seed means no shuffle.
std::optional<std::uint64_t> choose_seed(const RunOptions& options) {
    if (options.shuffle_seed) {
        return options.shuffle_seed;
    }
    if (options.shuffle) {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    }
    return std::nullopt;
}

}  // namespace

// The option wins over the variable, and the variable over the processor count. A variable that
// does not parse, or is 0, is an error and does not fall back to the processor count.
std::variant<std::size_t, EnvironmentError> worker_count(
    const RunOptions& options, const std::optional<std::string>& variable) {
    if (options.test_threads) {
        return *options.test_threads;
    }
    if (variable) {
        const std::optional<std::uint64_t> count = parse_env_number(*variable);
        if (!count || *count == 0) {
            return EnvironmentError{
                "NATIVE_VESK_TEST_THREADS is `" + *variable + "`, should be a positive integer.",
                std::source_location::current()};
        }
        return static_cast<std::size_t>(*count);
    }
    return platform::processor_count();
}

bool run_on_console(const RunOptions& options, std::vector<TestDescriptor> tests,
                    format::Formatter& formatter, const ConsoleRunSettings& settings) {
    std::unique_ptr<LogFile> log;
    if (options.logfile) {
        log = std::make_unique<LogFile>(*options.logfile);
    }
    const Clock::time_point start = Clock::now();
    RunState state;
    InterruptibleReport report(formatter, state, start);
    // Read before tests is moved from: with 10 in the catalogue and 4 selected, filtered_out is 6.
    const std::size_t catalogue_size = tests.size();
    std::vector<TestDescriptor> selected = select_tests(options, std::move(tests));
    const std::optional<std::uint64_t> seed = choose_seed(options);
    report.report([&] {
        state.filtered_out = catalogue_size - selected.size();
        state.total = selected.size();
        formatter.write_run_start(selected.size(), seed);
    });
    if (seed) {
        shuffle_tests(selected, *seed);
    }

    // Measured benchmarks run after the tests; in a plain test run they run once like tests.
    std::vector<TestDescriptor> benchmarks;
    if (options.bench_benchmarks) {
        // Shuffling comes before this split, and the stable partition keeps its order in both
        // parts. state.total was set earlier, so it counts the benchmarks too.
        const auto first = std::stable_partition(
            selected.begin(), selected.end(),
            [](const TestDescriptor& desc) { return !desc.entry.is_bench(); });
        benchmarks.assign(std::make_move_iterator(first), std::make_move_iterator(selected.end()));
        selected.erase(first, selected.end());
    }

    ResultHandler handler(formatter, log.get(), state, report);
    // On again for a run after one that stopped early in the same process.
    show_uncaptured_output(true);
    const bool stopped = settings.workers > 1
                             ? execute_in_parallel(options, selected, formatter, handler, settings)
                             : execute_serially(options, selected, formatter, handler);
    if (stopped) {
        show_uncaptured_output(false);
        run_early_stop_hook();
    }
    for (const TestDescriptor& desc : stopped ? std::vector<TestDescriptor>{} : benchmarks) {
        handler.report([&] { formatter.write_test_start(desc); });
        handler.handle(measure_benchmark(desc));
    }

    // With fail fast a shortfall is expected; without it, every selected test and benchmark must
    // have been recorded by now.
    if (!options.fail_fast && state.completed() != state.total) {
        stop_run_control("the run completed " + std::to_string(state.completed()) + " of " +
                         std::to_string(state.total) + " selected tests");
    }
    report.report([&] {
        state.exec_time =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
        formatter.write_run_finish(state);
    });
    return state.succeeded();
}

}  // namespace runner
