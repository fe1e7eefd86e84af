// The report formatter interface that run control drives, and the four formats.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "runner/format/output.h"
#include "runner/run_options.h"
#include "runner/test_result.h"

namespace runner::format {

// Every operation may throw OutputError. Called from the main thread only.
class Formatter {
public:
    virtual ~Formatter() = default;

    virtual void write_run_start(std::size_t test_count,
                                 std::optional<std::uint64_t> shuffle_seed) = 0;
    virtual void write_test_start(const TestDescriptor& desc) = 0;
    virtual void write_timeout(const TestDescriptor& desc) = 0;
    virtual void write_result(const TestDescriptor& desc, const TestResult& result,
                              std::optional<std::chrono::nanoseconds> exec_time,
                              std::string_view stdout_bytes, const RunState& state) = 0;
    // Returns whether the run succeeded (no failure).
    virtual bool write_run_finish(const RunState& state) = 0;

    virtual void write_discovery_start() = 0;
    virtual void write_test_discovered(const TestDescriptor& desc,
                                       std::string_view test_kind) = 0;
    virtual void write_discovery_finish(std::size_t tests, std::size_t benchmarks,
                                        std::size_t ignored) = 0;
};

// `use_color` is the colour flag run control chose; colour is written only when it is set and
// `out` has a terminal. `multithreaded` is W > 1.
std::unique_ptr<Formatter> make_pretty(Output& out, bool use_color, bool multithreaded,
                                       std::optional<TimeOptions> time_options);
std::unique_ptr<Formatter> make_terse(Output& out, bool use_color, bool multithreaded);
std::unique_ptr<Formatter> make_json(Output& out);
std::unique_ptr<Formatter> make_junit(Output& out);

}  // namespace runner::format
