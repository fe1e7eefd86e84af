// The default report: one line per test case, the failure sections and the summary line.
#pragma once

#include "runner/format/formatter.h"
#include "runner/format/report_text.h"

namespace runner::format {

class PrettyFormatter final : public Formatter, public ListFormatter {
  public:
    PrettyFormatter(Output& out, const ReportOptions& options)
        : writer_(out, options.use_color), options_(options) {}

    void write_run_start(std::size_t test_count,
                         std::optional<std::uint64_t> shuffle_seed) override;
    void write_test_start(const TestDescriptor& desc) override;
    void write_timeout(const TestDescriptor& desc) override;
    void write_result(const CompletedTest& test, const RunState& state) override;
    void write_run_finish(const RunState& state) override;
    // Ends a test line whose result will not come, so that the report ends with a whole line.
    void write_interrupted(const RunState& state) override;

    void write_discovery_start() override {}
    void write_test_discovered(const TestDescriptor& desc, std::string_view test_kind) override;
    void write_discovery_finish(std::size_t tests, std::size_t benchmarks,
                                std::size_t ignored) override;

  private:
    void write_time_suffix(const TestDescriptor& desc, std::chrono::nanoseconds exec_time);

    ReportWriter writer_;
    ReportOptions options_;
    bool head_written_ = false;  // a test line waits for its result
};

}  // namespace runner::format
