// Test doubles for the human-readable reports: an output that records what is written, a
// terminal that marks colour changes in it, and a driver that keeps the run state the way run
// control does.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runner/format/formatter.h"
#include "runner/format/output.h"
#include "runner/test_result.h"

namespace runner::testing {

inline std::string_view color_name(format::Color color) {
    switch (color) {
        case format::Color::red:
            return "red";
        case format::Color::green:
            return "green";
        case format::Color::yellow:
            return "yellow";
        case format::Color::cyan:
            return "cyan";
    }
    return "?";
}

// Records every write; with a terminal, colour changes show as "<red>" and "<reset>".
class RecordingOutput final : public format::Output {
  public:
    explicit RecordingOutput(bool with_terminal = false) : with_terminal_(with_terminal) {}

    void write(std::string_view bytes) override {
        text += bytes;
        ++writes;
    }
    format::Terminal* terminal() override { return with_terminal_ ? &terminal_ : nullptr; }

    std::string text;
    int writes = 0;

  private:
    class MarkerTerminal final : public format::Terminal {
      public:
        explicit MarkerTerminal(RecordingOutput& out) : out_(out) {}
        bool set_foreground(format::Color color) override {
            out_.text += "<" + std::string(color_name(color)) + ">";
            return true;
        }
        bool reset() override {
            out_.text += "<reset>";
            return true;
        }

      private:
        RecordingOutput& out_;
    };

    bool with_terminal_;
    MarkerTerminal terminal_{*this};
};

inline TestDescriptor test(std::string name) {
    TestDescriptor desc;
    desc.name = std::move(name);
    desc.source_file = "tests/native_vesk.cpp";
    desc.test_type = TestType::integration;
    return desc;
}

inline TestDescriptor ignored_test(std::string name, std::optional<std::string> message) {
    TestDescriptor desc = test(std::move(name));
    desc.ignore = true;
    desc.ignore_message = std::move(message);
    return desc;
}

inline TestResult outcome(TestResult::Kind kind, std::string message = {}) {
    TestResult result;
    result.kind = kind;
    result.message = std::move(message);
    return result;
}

// Calls the formatter in the order run control does and keeps the run state as it does.
class RunDriver {
  public:
    explicit RunDriver(format::Formatter& formatter, std::size_t catalogue_size = 0)
        : formatter_(formatter), catalogue_size_(catalogue_size) {}

    RunState state;

    void start(std::size_t selected, std::optional<std::uint64_t> seed = std::nullopt) {
        state.total = selected;
        state.filtered_out = catalogue_size_ > selected ? catalogue_size_ - selected : 0;
        formatter_.write_run_start(selected, seed);
    }

    // test start, then the result.
    void run(const TestDescriptor& desc, const TestResult& result, std::string output = {},
             std::optional<std::chrono::nanoseconds> time = std::nullopt) {
        formatter_.write_test_start(desc);
        complete(desc, result, std::move(output), time);
    }

    // The result is recorded in the run state, then written.
    void complete(const TestDescriptor& desc, const TestResult& result, std::string output = {},
                  std::optional<std::chrono::nanoseconds> time = std::nullopt) {
        formatter_.write_result(state.record({desc, result, time, std::move(output)}), state);
    }

    void finish(std::chrono::nanoseconds duration = std::chrono::milliseconds(1230)) {
        state.exec_time = duration;
        formatter_.write_run_finish(state);
    }

  private:
    format::Formatter& formatter_;
    std::size_t catalogue_size_;
};

}  // namespace runner::testing
