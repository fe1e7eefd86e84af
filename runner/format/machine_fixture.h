// Test fixtures shared by the JSON and JUnit formatter tests: an output that records every
// write, and small runs replayed through a formatter the way run control drives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/format/formatter.h"

namespace runner::format::fixture {

class RecordingOutput final : public Output {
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

inline TestDescriptor integration_test(std::string name) {
    TestDescriptor desc;
    desc.name = std::move(name);
    desc.source_file = "tests/native_vesk.cpp";
    desc.test_type = TestType::integration;
    return desc;
}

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

// Drives `formatter` through `run` and returns what run finish returned.
inline bool replay(Formatter& formatter, const Run& run) {
    RunState state;
    state.total = run.selected;
    state.filtered_out = run.filtered_out;
    state.show_output = run.show_output;
    formatter.write_run_start(run.selected, run.shuffle_seed);
    for (const Step& step : run.steps) {
        formatter.write_test_start(step.desc);
        if (step.timed_out) {
            formatter.write_timeout(step.desc);
        }
        formatter.write_result(step.desc, step.result, step.exec_time, step.stdout_bytes, state);
        switch (step.result.kind) {
            case TestResult::Kind::ok:
                ++state.passed;
                break;
            case TestResult::Kind::ignored:
                ++state.ignored;
                break;
            case TestResult::Kind::bench:
                ++state.measured;
                break;
            case TestResult::Kind::failed:
            case TestResult::Kind::failed_msg:
            case TestResult::Kind::time_failed:
                ++state.failed;
                break;
        }
    }
    state.exec_time = run.duration;
    return formatter.write_run_finish(state);
}

inline TestResult outcome(TestResult::Kind kind, std::string message = {}) {
    TestResult result;
    result.kind = kind;
    result.message = std::move(message);
    return result;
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
               {{integration_test("native_list_empty"), outcome(Kind::ok), {}, "", false},
                {integration_test("native_setup"), outcome(Kind::ok), {}, "quiet\n", false}}};
}

// Every failure form: plain failure with output (one byte of it invalid UTF-8), failure with
// a message that needs escaping, a timeout warning, and a pass in between.
inline Run failing_run() {
    return Run{4,
               18,
               std::nullopt,
               false,
               milliseconds(1500),
               {{integration_test("native_deliver"), outcome(Kind::ok), {}, "", false},
                {integration_test("native_reply"),
                 outcome(Kind::failed),
                 {},
                 "got: \"x\" <a&b>\n\tbad \xff end\n",
                 true},
                {integration_test("native_stop_all"),
                 outcome(Kind::failed_msg, "panicked after reporting success"),
                 {},
                 "",
                 false},
                {integration_test("native_spool_fallback"),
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
               {{integration_test("native_setup"), outcome(Kind::ok), {}, "one\n\ntwo", false},
                {integration_test("native_reply"), outcome(Kind::ok), {}, "", false}}};
}

// Time options with enforced limits and a shuffled order: times on every result, and a pass
// over the critical limit that printed output.
inline Run timed_run() {
    return Run{2,
               20,
               std::uint64_t{18446744073709551615u},
               false,
               milliseconds(2000),
               {{integration_test("native_setup"), outcome(Kind::ok), milliseconds(200), "", false},
                {integration_test("native_poll_and_deliver"), outcome(Kind::time_failed),
                 std::chrono::nanoseconds(1'000'000'001), "slow\n", false}}};
}

// Run tests off: everything is ignored, nothing has an ignore message.
inline Run ignored_run() {
    return Run{3,
               19,
               std::nullopt,
               false,
               std::chrono::microseconds(12),
               {{integration_test("native_deliver"), outcome(Kind::ignored), {}, "", false},
                {integration_test("native_reply"), outcome(Kind::ignored), {}, "", false},
                {integration_test("native_setup"), outcome(Kind::ignored), {}, "", false}}};
}

// Fail fast stopped the run after the first failure: three selected, two reported.
inline Run fail_fast_run() {
    return Run{3,
               19,
               std::nullopt,
               false,
               milliseconds(100),
               {{integration_test("native_deliver"), outcome(Kind::ok), {}, "", false},
                {integration_test("native_reply"), outcome(Kind::failed), {}, "", false}}};
}

}  // namespace runner::format::fixture
