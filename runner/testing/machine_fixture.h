// Test fixtures shared by the JSON and JUnit formatter tests: an output that keeps every write
// apart, and small runs replayed through a formatter with the driver of the human-readable
// report tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/format/formatter.h"
#include "runner/testing/report_fixture.h"

namespace runner::testing {

// Keeps each write apart, so that a test can check what a single write holds.
class WriteLog final : public format::Output {
  public:
    void write(std::string_view bytes) override { writes.emplace_back(bytes); }

    std::string text() const {
        std::string all;
        for (const std::string& w : writes) {
            all += w;
        }
        return all;
    }

    std::vector<std::string> writes;
};

struct Step {
    TestDescriptor desc;
    TestResult result;
    std::optional<std::chrono::nanoseconds> exec_time;
    std::string stdout_bytes;
    bool timed_out = false;  // gets a test timeout before its result
};

struct Run {
    std::size_t selected = 0;  // total; more than the steps when fail fast stopped the run
    std::size_t filtered_out = 0;
    std::optional<std::uint64_t> shuffle_seed;
    bool show_output = false;
    std::chrono::nanoseconds duration{};
    std::vector<Step> steps;
};

// The options that shape the report of `run`.
inline format::ReportOptions report_options(const Run& run) {
    format::ReportOptions options;
    options.show_output = run.show_output;
    return options;
}

// Drives `formatter` through `run` the way run control does.
inline void replay(format::Formatter& formatter, const Run& run) {
    testing::RunDriver driver(formatter, run.selected + run.filtered_out);
    driver.start(run.selected, run.shuffle_seed);
    for (const Step& step : run.steps) {
        formatter.write_test_start(step.desc);
        if (step.timed_out) {
            formatter.write_timeout(step.desc);
        }
        driver.complete(step.desc, step.result, step.stdout_bytes, step.exec_time);
    }
    driver.finish(run.duration);
}

using std::chrono::milliseconds;
using Kind = TestResult::Kind;

// Two passes; the second printed something, which stays hidden.
inline Run passing_run() {
    return Run{2,
               20,
               std::nullopt,
               false,
               milliseconds(250),
               {{test("native_list_empty"), outcome(Kind::ok), {}, "", false},
                {test("native_setup"), outcome(Kind::ok), {}, "quiet\n", false}}};
}

// Every failure form: plain failure with output (one byte of it invalid UTF-8), failure with
// a message that needs escaping, a timeout warning, and a pass in between.
inline Run failing_run() {
    return Run{4,
               18,
               std::nullopt,
               false,
               milliseconds(1500),
               {{test("native_deliver"), outcome(Kind::ok), {}, "", false},
                {test("native_reply"),
                 outcome(Kind::failed),
                 {},
                 "got: \"x\" <a&b>\n\tbad \xff end\n",
                 true},
                {test("native_stop_all"),
                 outcome(Kind::failed_msg, "panicked after reporting success"),
                 {},
                 "",
                 false},
                {test("native_spool_fallback"),
                 outcome(Kind::failed_msg, "expected <\"it's\">\nand & more"),
                 {},
                 "note\n",
                 false}}};
}

// Show output: a pass with output gets it reported; one without output stays bare.
inline Run show_output_run() {
    return Run{2,
               20,
               std::nullopt,
               true,
               milliseconds(0),
               {{test("native_setup"), outcome(Kind::ok), {}, "one\n\ntwo", false},
                {test("native_reply"), outcome(Kind::ok), {}, "", false}}};
}

// Time options with enforced limits and a shuffled order: times on every result, and a pass
// over the critical limit that printed output.
inline Run timed_run() {
    return Run{2,
               20,
               std::uint64_t{18446744073709551615u},
               false,
               milliseconds(2000),
               {{test("native_setup"), outcome(Kind::ok), milliseconds(200), "", false},
                {test("native_poll_and_deliver"), outcome(Kind::time_failed),
                 std::chrono::nanoseconds(1'000'000'001), "slow\n", false}}};
}

// Run tests off: everything is ignored, nothing has an ignore message.
inline Run ignored_run() {
    return Run{3,
               19,
               std::nullopt,
               false,
               std::chrono::microseconds(12),
               {{test("native_deliver"), outcome(Kind::ignored), {}, "", false},
                {test("native_reply"), outcome(Kind::ignored), {}, "", false},
                {test("native_setup"), outcome(Kind::ignored), {}, "", false}}};
}

// Fail fast stopped the run after the first failure: three selected, two reported.
inline Run fail_fast_run() {
    return Run{3,
               19,
               std::nullopt,
               false,
               milliseconds(100),
               {{test("native_deliver"), outcome(Kind::ok), {}, "", false},
                {test("native_reply"), outcome(Kind::failed), {}, "", false}}};
}

}  // namespace runner::testing
