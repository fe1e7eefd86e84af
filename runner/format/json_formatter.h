// JSON event lines: one object per line, written the moment each event of a run or listing
// happens.
#pragma once

#include "runner/format/formatter.h"

namespace runner::format {

// One class serves both runs and listings. write_interrupted keeps its empty default, so an
// interrupted run ends without a closing suite line, though the lines already written are
// complete.
class JsonFormatter final : public Formatter, public ListFormatter {
  public:
    JsonFormatter(Output& out, const ReportOptions& options)
        : out_(out), show_output_(options.show_output) {}

    void write_run_start(std::size_t test_count,
                         std::optional<std::uint64_t> shuffle_seed) override;
    void write_test_start(const TestDescriptor& desc) override;
    void write_timeout(const TestDescriptor& desc) override;
    void write_result(const CompletedTest& test, const RunState& state) override;
    void write_run_finish(const RunState& state) override;

    void write_discovery_start() override;
    void write_test_discovered(const TestDescriptor& desc, std::string_view test_kind) override;
    void write_discovery_finish(std::size_t tests, std::size_t benchmarks,
                                std::size_t ignored) override;

  private:
    // Not owned; it must outlive the formatter.
    Output& out_;
    // Copied at construction, so the options need not live on.
    bool show_output_;
};

}  // namespace runner::format
