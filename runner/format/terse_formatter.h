// The compact report: one character per passing or ignored test case, 87 to a line, and a
// line of its own for each failure.
#pragma once

#include <cstddef>

#include "runner/format/formatter.h"
#include "runner/format/report_text.h"

namespace runner::format {

class TerseFormatter final : public Formatter, public ListFormatter {
  public:
    TerseFormatter(Output& out, const ReportOptions& options)
        : writer_(out, options.use_color),
          multithreaded_(options.multithreaded),
          show_output_(options.show_output) {}

    void write_run_start(std::size_t test_count,
                         std::optional<std::uint64_t> shuffle_seed) override;
    void write_test_start(const TestDescriptor& desc) override;
    void write_timeout(const TestDescriptor& desc) override;
    void write_result(const CompletedTest& test, const RunState& state) override;
    void write_run_finish(const RunState& state) override;
    // Ends a line of short results with its progress mark, so that the report ends with a whole
    // line.
    void write_interrupted(const RunState& state) override;

    void write_discovery_start() override {}
    void write_test_discovered(const TestDescriptor& desc, std::string_view test_kind) override;
    void write_discovery_finish(std::size_t, std::size_t, std::size_t) override {}

  private:
    void write_short_result(std::string_view mark, Color color, const RunState& state);
    void write_progress_mark(const RunState& state);
    void write_failure_line(const TestDescriptor& desc, const RunState& state);

    ReportWriter writer_;
    bool multithreaded_;
    bool show_output_;
    std::size_t count_ = 0;
    std::size_t column_ = 0;
};

}  // namespace runner::format
