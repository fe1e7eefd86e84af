// The JUnit document: the XML declaration at run start, everything else as one line at run
// finish from the results stored on the way.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runner/format/formatter.h"

namespace runner::format {

// The class name and test name under which a test case appears in the document.
std::pair<std::string, std::string> junit_names(const TestDescriptor& desc);

class JunitFormatter final : public Formatter {
  public:
    explicit JunitFormatter(Output& out) : out_(out) {}

    void write_run_start(std::size_t test_count,
                         std::optional<std::uint64_t> shuffle_seed) override;
    void write_test_start(const TestDescriptor& desc) override;
    void write_timeout(const TestDescriptor& desc) override;
    void write_result(const TestDescriptor& desc, const TestResult& result,
                      std::optional<std::chrono::nanoseconds> exec_time,
                      std::string_view stdout_bytes, const RunState& state) override;
    bool write_run_finish(const RunState& state) override;

    // Listings go to the pretty formatter; these write nothing.
    void write_discovery_start() override;
    void write_test_discovered(const TestDescriptor& desc, std::string_view test_kind) override;
    void write_discovery_finish(std::size_t tests, std::size_t benchmarks,
                                std::size_t ignored) override;

  private:
    struct StoredResult {
        TestDescriptor desc;
        TestResult result;
        std::chrono::nanoseconds duration;
        std::string stdout_bytes;
    };

    Output& out_;
    std::vector<StoredResult> results_;
};

}  // namespace runner::format
