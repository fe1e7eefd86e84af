/*
 * Writes outcome lines to a log file that stays open from construction to destruction.
 * outcome_log_line builds the finished text, line feed included, and LogFile::write passes it on
 * unchanged. A failed open, write or flush surfaces as a format::OutputError carrying errno.
 */
#include "runner/log_file.h"

#include <cerrno>

#include "platform/filesystem.h"
#include "platform/os_error.h"
#include "runner/bencher.h"
#include "runner/format/output.h"

namespace runner {
namespace {

[[noreturn]] void throw_output_error() {
    // Reads errno, so it must be called right after the failing call, before anything else can
    // overwrite it.
    throw format::OutputError(std::error_code(errno, platform::os_category()));
}

std::string outcome_word(const TestDescriptor& desc, const TestResult& result) {
    switch (result.kind) {
        case TestResult::Kind::ok:
            return "ok";
        case TestResult::Kind::failed:
            return "failed";
        case TestResult::Kind::failed_msg:
            return "failed: " + result.message;
        case TestResult::Kind::ignored:
            return desc.ignore_message ? "ignored: " + *desc.ignore_message : "ignored";
        case TestResult::Kind::bench:
            return bench_summary(result.bench);
        case TestResult::Kind::time_failed:
            return "failed (time limit exceeded)";
    }
    return {};
}

}  // namespace

LogFile::LogFile(const std::filesystem::path& path) : file_(platform::open_file_for_writing(path)) {
    if (file_ == nullptr) {
        throw_output_error();
    }
}

LogFile::~LogFile() {
    std::fclose(file_);
}

void LogFile::write(std::string_view line) {
    // A short write skips the flush, so errno still belongs to the call that failed.
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
        throw_output_error();
    }
}

std::string outcome_log_line(const TestDescriptor& desc, const TestResult& result,
                             std::optional<std::chrono::nanoseconds> exec_time) {
    std::string line = outcome_word(desc, result) + " " + desc.name;
    if (exec_time) {
        char seconds[32];
        // Rounds to milliseconds: 1,500,000,000 ns becomes "1.500".
        std::snprintf(seconds, sizeof seconds, "%.3f",
                      std::chrono::duration<double>(*exec_time).count());
        line += " <" + std::string(seconds) + "s>";
    }
    line += "\n";
    return line;
}

}  // namespace runner
