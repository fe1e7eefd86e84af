// JSON event lines: one object per line, written the moment each event of a run or listing
// happens.
#pragma once

#include "runner/format/formatter.h"

namespace runner::format {

class JsonFormatter final : public Formatter {
  public:
    explicit JsonFormatter(Output& out) : out_(out) {}

    void write_run_start(std::size_t test_count,
                         std::optional<std::uint64_t> shuffle_seed) override;
    void write_test_start(const TestDescriptor& desc) override;
    void write_timeout(const TestDescriptor& desc) override;
    void write_result(const TestDescriptor& desc, const TestResult& result,
                      std::optional<std::chrono::nanoseconds> exec_time,
                      std::string_view stdout_bytes, const RunState& state) override;
    bool write_run_finish(const RunState& state) override;

    void write_discovery_start() override;
    void write_test_discovered(const TestDescriptor& desc, std::string_view test_kind) override;
    void write_discovery_finish(std::size_t tests, std::size_t benchmarks,
                                std::size_t ignored) override;

  private:
    Output& out_;
};

}  // namespace runner::format
