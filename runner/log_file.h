// The log file of a run: one line per outcome, or per listed test case.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runner/test_result.h"

namespace runner {

class LogFile {
  public:
    // Creates or truncates `path`, which the tools that test cases start do not inherit. Throws
    // format::OutputError.
    explicit LogFile(const std::filesystem::path& path);
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // Writes `line` and flushes. Throws format::OutputError.
    void write(std::string_view line);

  private:
    std::FILE* file_;
};

// "OUTCOME NAME", then " <1.234s>" with a time, then a line feed.
std::string outcome_log_line(const TestDescriptor& desc, const TestResult& result,
                             std::optional<std::chrono::nanoseconds> exec_time);

}  // namespace runner
