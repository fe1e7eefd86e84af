// The JUnit document: the XML declaration at run start, everything else as one line at run
// finish from the results that the run state kept.
#pragma once

#include <string>
#include <utility>

#include "runner/format/formatter.h"

namespace runner::format {

// The class name and test name under which a test case appears in the document.
std::pair<std::string, std::string> junit_names(const TestDescriptor& desc);

// Listings with this format are written by the pretty formatter.
class JunitFormatter final : public Formatter {
  public:
    JunitFormatter(Output& out, const ReportOptions& options)
        : out_(out), show_output_(options.show_output) {}

    void write_run_start(std::size_t test_count,
                         std::optional<std::uint64_t> shuffle_seed) override;
    void write_test_start(const TestDescriptor& desc) override;
    void write_timeout(const TestDescriptor& desc) override;
    void write_result(const CompletedTest& test, const RunState& state) override;
    void write_run_finish(const RunState& state) override;
    // The document closed as at run finish, so that it reads as the record of the tests that
    // finished.
    void write_interrupted(const RunState& state) override { write_run_finish(state); }

  private:
    Output& out_;
    bool show_output_;
};

}  // namespace runner::format
