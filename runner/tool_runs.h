// The child runs of each case ("tool runs"), recorded as they happen: after the report, a failed
// case shows the runs that explain its failure without a second run, and a slow run shows even
// in a passing case.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace runner {

// How a run started, as the trace shows it.
struct ToolRunStart {
    // The line that repeats the run in a shell.
    std::string repeat_line;
    // What its standard input was: `none`, a quoted text, or a description.
    std::string stdin_text;
    // Further whole lines about the run, each beginning with two spaces ("  confined: yes\n").
    std::string context;
    // A receiver runs beside the case's other runs until the case waits for it.
    bool receiver = false;
};

// A run of the case on the calling thread, from tool_run_started.
using ToolRunId = std::size_t;

// The calling thread's case starts a run; the id names it in what follows.
ToolRunId tool_run_started(ToolRunStart start);

// The run ended and was waited for, with both outputs.
void tool_run_ended(ToolRunId run, const platform::Output& output);

// A receiver's end, seen without its outputs: the case read its standard output itself.
void receiver_ended(ToolRunId run, platform::ExitCode exit_code, platform::Ending ending);

// What the case has read so far of a receiver's standard output.
void receiver_read(ToolRunId run, std::string_view text);

// The run could not be started, or waiting for it failed: `what` and why.
void tool_run_failed(ToolRunId run, std::string_view what, std::string_view why);

// The record of the runs of one case, on the thread that runs it, from its start to its end.
class CaseToolRuns {
  public:
    CaseToolRuns();
    ~CaseToolRuns();
    CaseToolRuns(const CaseToolRuns&) = delete;
    CaseToolRuns& operator=(const CaseToolRuns&) = delete;

    // The block that shows why case `name` failed: the run that ended last, every earlier run
    // that did not exit with 0 or that the suite ended, and each receiver still running; empty
    // when the case ran no tool.
    std::string failure_block(std::string_view name) const;
};

// From now on every run that ends is appended to `file` as the trace shows it, under its case's
// name; null appends nothing. The caller keeps the file open for as long as runs may end.
void trace_runs_to(std::FILE* file);

// Run control reported a failed case with this block: it belongs to the note after the report.
void keep_failure_block(std::string block);

// Every kept block, in the order of the report; empty when there is none.
std::string failed_runs_note();

// Every run of the whole run that took `threshold` or longer, slowest first, a line each with its
// time and case; empty when there is none.
std::string slow_runs(std::chrono::seconds threshold);

}  // namespace runner
