// A formatter for tests of run control: records every event as one line of text, and the run
// state at run finish.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runner/format/formatter.h"

namespace runner::testing {

// Serves as both the run formatter and the list formatter, so one list of events shows the order
// of calls across a listing or a run. Tests compare the exact text of the lines.
class RecordingFormatter : public format::Formatter, public format::ListFormatter {
  public:
    std::vector<std::string> events;
    // Stays at its defaults until the run finish is written.
    RunState final_state;
    // Called after each event is recorded, on the main thread.
    std::function<void(const std::string&)> on_event;

    void write_run_start(std::size_t test_count, std::optional<std::uint64_t> seed) override {
        // Gives "run start 2" without a seed and "run start 2 seed 7" with one, so a seed of 0
        // still shows.
        record("run start " + std::to_string(test_count) +
               (seed ? " seed " + std::to_string(*seed) : ""));
    }
    void write_test_start(const TestDescriptor& desc) override { record("start " + desc.name); }
    void write_timeout(const TestDescriptor& desc) override { record("timeout " + desc.name); }
    void write_result(const CompletedTest& test, const RunState&) override {
        // The message follows only when there is one: "result a ok", but "result a failed_msg:
        // boom".
        record("result " + test.desc.name + " " + kind_word(test.result) +
               (test.result.message.empty() ? "" : ": " + test.result.message));
    }
    void write_run_finish(const RunState& state) override {
        // Copied before the event is recorded, so that on_event already finds the final counters
        // when it hears "run finish".
        final_state = state;
        record("run finish");
    }
    void write_interrupted(const RunState&) override { record("interrupted"); }
    void write_discovery_start() override { record("discovery start"); }
    void write_test_discovered(const TestDescriptor& desc, std::string_view kind) override {
        record("discovered " + desc.name + " " + std::string(kind));
    }
    void write_discovery_finish(std::size_t tests, std::size_t benchmarks,
                                std::size_t ignored) override {
        // The numbers keep the order of the parameters: tests, benchmarks, ignored.
        record("discovery finish " + std::to_string(tests) + " " + std::to_string(benchmarks) +
               " " + std::to_string(ignored));
    }

  private:
    static std::string kind_word(const TestResult& result) {
        switch (result.kind) {
            case TestResult::Kind::ok:
                return "ok";
            case TestResult::Kind::failed:
                return "failed";
            case TestResult::Kind::failed_msg:
                return "failed_msg";
            case TestResult::Kind::ignored:
                return "ignored";
            case TestResult::Kind::bench:
                return "bench";
            case TestResult::Kind::time_failed:
                return "time_failed";
        }
        // Reached only by a value outside the enumeration; the switch has no default.
        return "?";
    }

    void record(std::string event) {
        // The list gets a copy and the callback gets the local string, so the callback may change
        // the list without losing its argument.
        events.push_back(event);
        if (on_event) {
            on_event(event);
        }
    }
};

// A descriptor whose entry is `body`; run control's core accepts closures, only the entry
// operation refuses them.
inline TestDescriptor make_test(
    std::string name, std::function<void()> body = [] {}) {
    TestDescriptor desc;
    desc.name = std::move(name);
    desc.test_type = TestType::integration;
    // The kind and the closure must be set together, as the kind says which member of the entry
    // holds the body.
    desc.entry.kind = TestFn::Kind::dynamic_test;
    desc.entry.dynamic_test = std::move(body);
    return desc;
}

}  // namespace runner::testing
