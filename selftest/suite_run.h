// Running a built suite from a self-test and reading its pretty report.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace selftest {

struct SuiteRun {
    int exit_code = -1;
    std::string report;  // standard output
    std::string errors;  // standard error
};

// A temporary directory of its own for a suite run (TMPDIR), removed on destruction.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }
    // The names of everything directly inside, sorted.
    std::vector<std::string> entries() const;

  private:
    std::filesystem::path path_;
};

// Makes `directory` the temporary directory of `command`'s process and of what it starts, under
// every name that a system reads it from (TMPDIR on POSIX, TMP and TEMP on Windows).
void use_temporary_directory(platform::Command& command, const std::filesystem::path& directory);

// Runs `suite` with `args` in colour-free output. The suite gets `tmpdir` as its temporary
// directory and the variables in `env` on top of an environment cleared of every setting of a
// run, terminal and scenario (runner::testing::clean_suite_command).
SuiteRun run_suite(const std::string& suite, const std::vector<std::string>& args,
                   const std::filesystem::path& tmpdir,
                   const std::vector<std::pair<std::string, std::string>>& env = {});

// A report or standard error with what varies between runs and builds masked: the run's
// duration ("finished in <T>s"), thread ids ("(<ID>) panicked") and the line and column of a
// failure in the suite ("tests/native_vesk.cpp:<L>:<C>").
std::string masked(std::string_view text);

// The failure message that the pretty report shows for the case `name`: the text of its failure
// report between the "panicked at tests/native_vesk.cpp:LINE:COL:" line (the path in the
// platform's form) and the backtrace hint.
// nullopt when the report holds no such failure.
std::optional<std::string> failure_message(std::string_view report, std::string_view name);

}  // namespace selftest
