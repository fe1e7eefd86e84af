// The compact report: one character per passing or ignored test case, 87 to a line, and a
// line of its own for each failure.
#pragma once

#include <cstddef>

#include "runner/format/formatter.h"
#include "runner/format/report_text.h"

namespace runner::format {

class TerseFormatter final : public Formatter {
  public:
    TerseFormatter(Output& out, bool use_color, bool multithreaded)
        : writer_(out, use_color), multithreaded_(multithreaded) {}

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
    void write_discovery_finish(std::size_t, std::size_t, std::size_t) override {}

  private:
    void write_short_result(std::string_view mark, Color color);
    void write_progress_mark();
    void write_failure_line(const TestDescriptor& desc);

    ReportWriter writer_;
    bool multithreaded_;
    std::size_t count_ = 0;
    std::size_t column_ = 0;
    std::size_t total_ = 0;
};

}  // namespace runner::format
