// The report formatter interfaces that run control drives, and the options that shape a report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runner/format/output.h"
#include "runner/run_options.h"
#include "runner/test_result.h"

namespace runner::format {

// Chosen by run control when it makes a formatter; each format reads the ones it shows.
struct ReportOptions {
    // Colour is written only when this is set and the output has a terminal.
    bool use_color = false;
    bool multithreaded = false;  // W > 1: results arrive out of start order
    bool show_output = false;    // also report what passing test cases printed
    std::optional<TimeOptions> time_options;
};

// The events of a run. Every operation may throw OutputError. Called from the main thread
// only; whether the run succeeded is the run state's to say, not the formatter's.
class Formatter {
  public:
    virtual ~Formatter() = default;

    virtual void write_run_start(std::size_t test_count,
                                 std::optional<std::uint64_t> shuffle_seed) = 0;
    virtual void write_test_start(const TestDescriptor& desc) = 0;
    virtual void write_timeout(const TestDescriptor& desc) = 0;
    // `test` has already been recorded in `state`.
    virtual void write_result(const CompletedTest& test, const RunState& state) = 0;
    virtual void write_run_finish(const RunState& state) = 0;
    // In place of run finish, when an interrupt cuts the run short: what completes the report
    // with the results in `state`. Nothing, for a format whose report stands whole after every
    // event.
    virtual void write_interrupted(const RunState& /*state*/) {}
};

// The events of a listing. Every operation may throw OutputError.
class ListFormatter {
  public:
    virtual ~ListFormatter() = default;

    virtual void write_discovery_start() = 0;
    virtual void write_test_discovered(const TestDescriptor& desc, std::string_view test_kind) = 0;
    virtual void write_discovery_finish(std::size_t tests, std::size_t benchmarks,
                                        std::size_t ignored) = 0;
};

}  // namespace runner::format
