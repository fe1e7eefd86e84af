/*
 * Records the child runs of the case on the current thread and words them for the trace file, the
 * block of a failed case and the list of slow runs. A run enters through tool_run_started and is
 * closed by tool_run_ended, receiver_ended or tool_run_failed, each of which times it, words its
 * ending and appends it to the trace file. CaseToolRuns clears the thread's record at both ends of
 * a case, so failure_block has to be called while that object lives. Failure blocks and slow runs
 * outlive the case in process-wide state behind a mutex.
 */
#include "runner/tool_runs.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/process_ending.h"
#include "runner/case_exit.h"
#include "runner/command_trace.h"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

// What the record keeps of a stream: the escaped text the trace would show, bounded, and the
// whole count of bytes.
struct ShownStream {
    std::string text = "\"\"";
    std::size_t bytes = 0;
};

ShownStream shown(std::string_view bytes) {
    return ShownStream{shown_bytes(bytes), bytes.size()};
}

// `elapsed` doubles as the state of the run: while it is empty the run is open, and once it is set
// the closing functions return early, so the first end recorded stands.
struct ToolRun {
    ToolRunStart start;
    Clock::time_point started;
    // Set once the run has ended or failed.
    std::optional<Clock::duration> elapsed = {};
    // How it ended ("exit code 1 after 0.004s", "not started: ..."); empty while it runs.
    std::string ending = {};
    // The run ended otherwise than by exiting with 0 of itself.
    bool went_wrong = false;
    // tool_run_ended sets both streams. A receiver has at most stdout, and run_body words its
    // lines by which of the two are set.
    std::optional<ShownStream> stdout_shown = {};
    std::optional<ShownStream> stderr_shown = {};
    // The order in which the runs of the case ended.
    std::size_t end_order = 0;
};

// Per worker thread: a case runs on one thread from its start to its end.
struct CaseRecord {
    std::vector<ToolRun> runs;
    // Numbers the ends from 1, so an `end_order` of 0 marks a run that is still open.
    std::size_t ended = 0;
};

// Needs no lock, since each thread has its own record. An id must therefore be used on the thread
// that got it and within the same case; elsewhere it names no run or a different one.
thread_local CaseRecord case_record;

// Holds copies of its strings, because the record they come from is cleared when the case ends.
struct SlowRun {
    Clock::duration elapsed;
    std::string case_name;
    std::string repeat_line;
};

struct Notes {
    std::mutex mutex;
    std::vector<std::string> failure_blocks;
    std::vector<SlowRun> slow_runs;
};

// Never deleted, so the notes stay usable while static objects are destroyed and for threads still
// running at exit.
Notes& notes() {
    static Notes* const instance = new Notes;
    return *instance;
}

// The pointer holds only until the next tool_run_started, whose push_back may move the runs. An
// unknown id gives null, which the callers pass over.
ToolRun* find_run(ToolRunId run) {
    return run < case_record.runs.size() ? &case_record.runs[run] : nullptr;
}

// No threshold of slow runs is shorter, so no shorter run is kept for them.
constexpr std::chrono::seconds k_shortest_slow_run{1};

// Marks the run ended now; returns its time.
Clock::duration end_run(ToolRun& run) {
    const Clock::duration elapsed = Clock::now() - run.started;
    run.elapsed = elapsed;
    run.end_order = ++case_record.ended;
    // Kept whatever the setting says; slow_runs applies the real threshold later. Shorter runs
    // never take the lock.
    if (elapsed >= k_shortest_slow_run) {
        const std::lock_guard lock(notes().mutex);
        notes().slow_runs.push_back(
            SlowRun{elapsed, running_case_name().value_or(""), run.start.repeat_line});
    }
    return elapsed;
}

// The order of the tests matters. A stop by the terminal is named ahead of the time limit, and
// held output is tested before the plain time limit because `timed_out` is set in both cases.
std::string ending_text(const platform::Output& output, Clock::duration elapsed) {
    const std::string after = " after " + seconds_text(elapsed);
    const std::string end = platform::describe_ending(output.exit_code, output.ending);
    if (output.terminal_stop != platform::TerminalStop::none) {
        return std::string("stopped by the terminal, since it ") +
               (output.terminal_stop == platform::TerminalStop::read ? "read from" : "wrote to") +
               " the terminal in the background; ended by the suite" + after;
    }
    if (output.timed_out && output.output_held) {
        return end +
               ", but what it left running held its output open until the time limit; "
               "ended by the suite" +
               after;
    }
    if (output.timed_out) {
        return "still running at the time limit; ended by the suite" + after;
    }
    return end + after;
}

std::string stream_line(std::string_view name, const ShownStream& stream) {
    return "  " + std::string(name) + " (a pipe, " + std::to_string(stream.bytes) +
           (stream.bytes == 1 ? " byte): " : " bytes): ") + stream.text + "\n";
}

// The run's line, its input, how it ended and what it wrote, as the trace shows them.
std::string run_body(const ToolRun& run) {
    std::string text =
        run.start.repeat_line + "\n  stdin: " + run.start.stdin_text + "\n" + run.start.context;
    // An open run is timed up to this moment, so the text has to be made when the case fails and
    // not later. Only failure_block gets here with one, as the trace file receives runs that have
    // ended.
    if (!run.elapsed) {
        text +=
            "  running for " + seconds_text(Clock::now() - run.started) + " when the case failed\n";
        if (run.stdout_shown) {
            text += "  stdout read so far (a pipe): " + run.stdout_shown->text + "\n";
        }
        return text;
    }
    text += "  " + run.ending + "\n";
    if (run.stdout_shown) {
        // With no stderr recorded, the case read stdout itself; the label then says that the count
        // covers what was read.
        text += stream_line(run.stderr_shown ? "stdout" : "stdout read", *run.stdout_shown);
    }
    if (run.stderr_shown) {
        text += stream_line("stderr", *run.stderr_shown);
    }
    return text;
}

// NATIVE_VESK_TRACE_FILE: every run, appended as it ends, from every case.
struct TraceFile {
    std::mutex mutex;
    std::FILE* file = nullptr;
};

TraceFile& trace_file() {
    static TraceFile* const instance = new TraceFile;
    return *instance;
}

void append_to_trace_file(const ToolRun& run, ToolRunId id) {
    TraceFile& trace = trace_file();
    // Held until the block is written, so that cases ending runs on several threads do not mix
    // their blocks.
    const std::lock_guard lock(trace.mutex);
    if (trace.file == nullptr) {
        return;
    }
    // Ids count from 0 and headings from 1: id 0 is shown as run 1, the same number that
    // failure_block gives it.
    const std::string text = "---- " + running_case_name().value_or("") + ": run " +
                             std::to_string(id + 1) + " ----\n" + run_body(run);
    // A write that fails leaves the trace short; the run itself goes on.
    if (std::fputs(text.c_str(), trace.file) >= 0) {
        // Flushed after each run, so that the runs already ended are not lost in the buffer if the
        // process dies abruptly.
        std::fflush(trace.file);
    }
}

constexpr std::string_view k_next_steps =
    "next: NATIVE_VESK_TRACE=1 shows every tool run as it happens; NATIVE_VESK_KEEP_HOME=1 "
    "keeps the home of a failing case\n";

}  // namespace

ToolRunId tool_run_started(ToolRunStart start) {
    case_record.runs.push_back(ToolRun{std::move(start), Clock::now()});
    return case_record.runs.size() - 1;
}

void tool_run_ended(ToolRunId id, const platform::Output& output) {
    ToolRun* const run = find_run(id);
    if (run == nullptr || run->elapsed) {
        return;
    }
    const Clock::duration elapsed = end_run(*run);
    run->ending = "ended: " + ending_text(output, elapsed);
    // Exit code 0 is not enough. A tool may exit with 0 while something it left running holds its
    // output open until the time limit, and that run counts as gone wrong.
    run->went_wrong = output.exit_code != 0 || output.ending.signal != 0 || output.timed_out ||
                      output.terminal_stop != platform::TerminalStop::none;
    run->stdout_shown = shown(output.stdout_bytes);
    run->stderr_shown = shown(output.stderr_bytes);
    // Has to follow the assignments above, since the block is built from those fields.
    append_to_trace_file(*run, id);
}

void receiver_ended(ToolRunId id, platform::ExitCode exit_code, platform::Ending ending) {
    ToolRun* const run = find_run(id);
    if (run == nullptr || run->elapsed) {
        return;
    }
    const Clock::duration elapsed = end_run(*run);
    run->ending = "ended: " + platform::describe_ending(exit_code, ending) + " after " +
                  seconds_text(elapsed);
    run->went_wrong = exit_code != 0 || ending.signal != 0;
    append_to_trace_file(*run, id);
}

// Each call replaces the text, so the caller passes everything read so far and not just the new
// part. For the text to reach the trace file, the call must come before receiver_ended, which
// writes the block.
void receiver_read(ToolRunId id, std::string_view text) {
    if (ToolRun* const run = find_run(id)) {
        run->stdout_shown = shown(text);
    }
}

void tool_run_failed(ToolRunId id, std::string_view what, std::string_view why) {
    ToolRun* const run = find_run(id);
    if (run == nullptr || run->elapsed) {
        return;
    }
    // The time is taken here too, so a wait that fails after a second or more is kept among the
    // slow runs.
    end_run(*run);
    run->ending = std::string(what) + ": " + std::string(why);
    run->went_wrong = true;
    append_to_trace_file(*run, id);
}

CaseToolRuns::CaseToolRuns() {
    case_record = CaseRecord{};
}

CaseToolRuns::~CaseToolRuns() {
    case_record = CaseRecord{};
}

std::string CaseToolRuns::failure_block(std::string_view name) const {
    const std::vector<ToolRun>& runs = case_record.runs;
    if (runs.empty()) {
        return "";
    }
    // An open run has `end_order` 0, so any ended run outranks it. When no run has ended, this
    // points at an open one, which is why `is_last` also asks for `elapsed`.
    const auto last = std::ranges::max_element(runs, {}, &ToolRun::end_order);
    std::string shown_runs;
    std::size_t shown_count = 0;
    for (std::size_t index = 0; index < runs.size(); ++index) {
        const ToolRun& run = runs[index];
        const bool is_last = run.elapsed && &run == &*last;
        // The first reason that fits is shown. If three runs end in order with exit codes 1, 0 and
        // 0, run 1 is an earlier failure, run 2 is left out and run 3 is the last to end, so the
        // heading says 2 of 3.
        const char* why = is_last          ? "the last to end before the failure"
                          : !run.elapsed   ? "a receiver still running at the failure"
                          : run.went_wrong ? "an earlier run that did not end with exit code 0"
                                           : nullptr;
        if (why == nullptr) {
            continue;
        }
        shown_runs += "run " + std::to_string(index + 1) + " of " + std::to_string(runs.size()) +
                      ", " + why + ":\n" + run_body(run);
        ++shown_count;
    }
    return "---- " + std::string(name) + ": tool runs (" + std::to_string(shown_count) + " of " +
           std::to_string(runs.size()) + " shown) ----\n" + shown_runs + std::string(k_next_steps);
}

void trace_runs_to(std::FILE* file) {
    TraceFile& trace = trace_file();
    // Waits for a block being written, so once this returns the previous file gets nothing more.
    const std::lock_guard lock(trace.mutex);
    trace.file = file;
}

void keep_failure_block(std::string block) {
    // A case that ran no tool has an empty block, which would otherwise add a bare blank line to
    // the note.
    if (block.empty()) {
        return;
    }
    const std::lock_guard lock(notes().mutex);
    notes().failure_blocks.push_back(std::move(block));
}

std::string failed_runs_note() {
    const std::lock_guard lock(notes().mutex);
    std::string text;
    for (const std::string& block : notes().failure_blocks) {
        text += "\n" + block;
    }
    return text;
}

std::string slow_runs(std::chrono::seconds threshold) {
    std::vector<SlowRun> slow;
    {
        // The lock covers only the copying; sorting and wording work on the local copy.
        const std::lock_guard lock(notes().mutex);
        std::ranges::copy_if(notes().slow_runs, std::back_inserter(slow),
                             [&](const SlowRun& run) { return run.elapsed >= threshold; });
    }
    if (slow.empty()) {
        return "";
    }
    // Stable, so runs of equal time stay in the order in which they were recorded.
    std::ranges::stable_sort(slow, std::ranges::greater{}, &SlowRun::elapsed);
    std::string text;
    for (const SlowRun& run : slow) {
        text +=
            "  " + seconds_text(run.elapsed) + " " + run.case_name + ": " + run.repeat_line + "\n";
    }
    return text;
}

}  // namespace runner
