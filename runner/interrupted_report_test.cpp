#include "runner/interrupted_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "runner/testing/recording_formatter.h"

namespace runner {
namespace {

// A report whose reader has gone: its completion fails.
class CompletionRefused final : public testing::RecordingFormatter {
  public:
    void write_interrupted(const RunState&) override {
        throw format::OutputError(EPIPE, platform::os_category());
    }
};

void nothing_left_to_end() {}

struct InterruptedRun {
    const char* what;
    bool run_finished;
    bool completion_refused;
    std::vector<std::string> events;
    std::string errors;
};

// In the death test's child: the run of one test is reported as far as the case says, then an
// interrupt comes. Exits 0 when the formatter saw the case's events, else 1 after naming them.
[[noreturn]] void interrupt_the_run(const InterruptedRun& c) {
    std::unique_ptr<testing::RecordingFormatter> formatter =
        c.completion_refused ? std::make_unique<CompletionRefused>()
                             : std::make_unique<testing::RecordingFormatter>();
    RunState state;
    // Never destroyed: the process ends first, as it does after an interrupt.
    InterruptibleReport report(*formatter, state, std::chrono::steady_clock::now());
    report.report([&] {
        state.total = 1;
        formatter->write_run_start(1, std::nullopt);
    });
    if (c.run_finished) {
        report.finish([&] { formatter->write_run_finish(state); });
    }
    report_interrupt("SIGTERM", &nothing_left_to_end, "nothing was left to end");
    if (formatter->events == c.events) {
        std::_Exit(0);
    }
    for (const std::string& event : formatter->events) {
        std::fputs(("event: " + event + "\n").c_str(), stderr);
    }
    std::_Exit(1);
}

// The interrupt completes a report in progress, leaves one whose run finish was reported as it
// is, and says in its line when the completion could not be written.
TEST(InterruptedReportDeathTest, CompletesWhatIsLeftAndSaysWhenItCannot) {
    const std::string line =
        "run interrupted by SIGTERM after 0 of 1 selected test finished; nothing was left to end";
    const InterruptedRun cases[] = {
        {"a run in progress", false, false, {"run start 1", "interrupted"}, line + "\n"},
        {"a finished run", true, false, {"run start 1", "run finish"}, line + "\n"},
        {"a reader that has gone",
         false,
         true,
         {"run start 1"},
         line + "; the report could not be completed: " +
             platform::describe_code(std::error_code(EPIPE, platform::os_category())) + "\n"},
    };
    for (const InterruptedRun& c : cases) {
        EXPECT_EXIT(interrupt_the_run(c), ::testing::ExitedWithCode(0), ::testing::Eq(c.errors))
            << c.what;
    }
}

}  // namespace
}  // namespace runner
