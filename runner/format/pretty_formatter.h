// The default report: one line per test case, the failure sections and the summary line.
#pragma once

#include <optional>

#include "runner/format/formatter.h"
#include "runner/format/report_text.h"

namespace runner::format {

class PrettyFormatter final : public Formatter {
  public:
    PrettyFormatter(Output& out, bool use_color, bool multithreaded,
                    std::optional<TimeOptions> time_options)
        : writer_(out, use_color),
          use_color_(use_color),
          multithreaded_(multithreaded),
          time_options_(time_options) {}

    void write_run_start(std::size_t test_count,
                         std::optional<std::uint64_t> shuffle_seed) override;
    void write_test_start(const TestDescriptor& desc) override;
    void write_timeout(const TestDescriptor& desc) override;
    void write_result(const TestDescriptor& desc, const TestResult& result,
                      std::optional<std::chrono::nanoseconds> exec_time,
                      std::string_view stdout_bytes, const RunState& state) override;
    bool write_run_finish(const RunState& state) override;

    void write_discovery_start() override {}
    void write_test_discovered(const TestDescriptor& desc, std::string_view test_kind) override;
    void write_discovery_finish(std::size_t tests, std::size_t benchmarks,
                                std::size_t ignored) override;

  private:
    void write_time_suffix(const TestDescriptor& desc, std::chrono::nanoseconds exec_time);

    ReportWriter writer_;
    bool use_color_;
    bool multithreaded_;
    std::optional<TimeOptions> time_options_;
};

}  // namespace runner::format
