/*
 * Turns the events of a run or a listing into JSON lines. Each event method fills a JsonLine with
 * fixed words, escaped text and numbers in a set order, then hands it to out_ in one write.
 * Nothing is kept from one event to the next: the totals on the closing lines come from the
 * RunState or from the caller's arguments. Readers and tests depend on the member order, which is
 * the order of the chained calls.
 */
#include "runner/format/json_formatter.h"

#include <string>

#include "runner/format/machine_text.h"

namespace runner::format {
namespace {

// Builds one line, member by member, so that it can go out in a single write: a reader
// following the output never sees half an event.
class JsonLine {
  public:
    // For values that may hold anything, such as names and captured output: the value is escaped
    // before it is quoted. Keys are written as they stand, so they must be plain literals.
    JsonLine& text(std::string_view key, std::string_view value) {
        return raw(key, "\"" + json_escape(value) + "\"");
    }
    // A fixed value that needs no escaping.
    JsonLine& word(std::string_view key, std::string_view value) {
        return raw(key, "\"" + std::string(value) + "\"");
    }
    // Written in full as decimal digits, so the largest 64-bit seed stays exact in the text.
    JsonLine& number(std::string_view key, std::uint64_t value) {
        return raw(key, std::to_string(value));
    }
    JsonLine& boolean(std::string_view key, bool value) {
        return raw(key, value ? "true" : "false");
    }
    // An unquoted number of seconds: 1500 ms is written as 1.5.
    JsonLine& seconds(std::string_view key, std::chrono::nanoseconds value) {
        return raw(key, format_seconds_shortest(value));
    }
    // Must come last and once, after at least one member: raw() writes the opening brace, and this
    // adds the closing one and the newline.
    void write_to(Output& out) {
        line_ += " }\n";
        out.write(line_);
    }

  private:
    // Appends the value unchanged, so the caller must pass finished JSON. The first member opens
    // the object and later ones add a comma: a=1 then b=2 gives { "a": 1, "b": 2 before write_to
    // closes it.
    JsonLine& raw(std::string_view key, std::string_view value) {
        line_ += first_ ? "{ \"" : ", \"";
        first_ = false;
        line_ += key;
        line_ += "\": ";
        line_ += value;
        return *this;
    }

    std::string line_;
    bool first_ = true;
};

}  // namespace

void JsonFormatter::write_run_start(std::size_t test_count,
                                    std::optional<std::uint64_t> shuffle_seed) {
    JsonLine line;
    line.word("type", "suite").word("event", "started").number("test_count", test_count);
    // Tests for presence, not for a value, so a seed of 0 is still reported.
    if (shuffle_seed) {
        line.number("shuffle_seed", *shuffle_seed);
    }
    line.write_to(out_);
}

void JsonFormatter::write_test_start(const TestDescriptor& desc) {
    JsonLine().word("type", "test").word("event", "started").text("name", desc.name).write_to(out_);
}

void JsonFormatter::write_timeout(const TestDescriptor& desc) {
    JsonLine().word("type", "test").word("event", "timeout").text("name", desc.name).write_to(out_);
}

void JsonFormatter::write_result(const CompletedTest& test, const RunState&) {
    using Kind = TestResult::Kind;
    const TestDescriptor& desc = test.desc;
    const TestResult& result = test.result;
    const std::string& stdout_bytes = test.stdout_bytes;
    JsonLine line;
    // Benchmarks have their own type and members, so they are finished here and never reach the
    // outcome code below.
    if (result.kind == Kind::bench) {
        // A benchmark reports its measurement instead of an outcome; like a pass, its output
        // shows only on request.
        line.word("type", "bench").text("name", desc.name).word("event", "measured");
        if (test.exec_time) {
            line.seconds("exec_time", *test.exec_time);
        }
        if (!stdout_bytes.empty() && show_output_) {
            line.text("stdout", stdout_bytes);
        }
        line.number("median", result.bench.ns_iter_median)
            .number("deviation", result.bench.ns_iter_spread);
        // Throughput is optional; without it the member is left out, not written as 0.
        if (result.bench.mb_s) {
            line.number("mib_per_second", *result.bench.mb_s);
        }
        line.write_to(out_);
        return;
    }

    const char* event = "ok";
    if (result.kind == Kind::ignored) {
        event = "ignored";
    } else if (result.is_failure()) {
        event = "failed";
    }
    line.word("type", "test").text("name", desc.name).word("event", event);
    if (test.exec_time) {
        line.seconds("exec_time", *test.exec_time);
    }
    // A pass shows its output only on request, any other kind reaching this point shows it
    // whenever there is some. Empty output leaves the member out.
    if (!stdout_bytes.empty() && (result.kind != Kind::ok || show_output_)) {
        line.text("stdout", stdout_bytes);
    }
    // Adds the reason for the outcome, with at most one of message and reason on a line. There is
    // no default case, so a compiler can warn when a new kind is not handled.
    switch (result.kind) {
        case Kind::failed_msg:
            line.text("message", result.message);
            break;
        case Kind::ignored:
            // Without an ignore message the member is absent here, while a listing writes it as an
            // empty string.
            if (desc.ignore_message) {
                line.text("message", *desc.ignore_message);
            }
            break;
        case Kind::time_failed:
            line.word("reason", "time limit exceeded");
            break;
        case Kind::ok:
        case Kind::failed:
        case Kind::bench:
            break;
    }
    line.write_to(out_);
}

// All members are present in each closing line; a run without a measured time reports 0.
void JsonFormatter::write_run_finish(const RunState& state) {
    JsonLine()
        .word("type", "suite")
        .word("event", state.succeeded() ? "ok" : "failed")
        .number("passed", state.passed)
        .number("failed", state.failed)
        .number("ignored", state.ignored)
        .number("measured", state.measured)
        .number("filtered_out", state.filtered_out)
        .seconds("exec_time", state.exec_time.value_or(std::chrono::nanoseconds::zero()))
        .write_to(out_);
}

void JsonFormatter::write_discovery_start() {
    JsonLine().word("type", "suite").word("event", "discovery").write_to(out_);
}

void JsonFormatter::write_test_discovered(const TestDescriptor& desc, std::string_view test_kind) {
    // A fixed set of members for each descriptor. The kind comes from the caller, so it goes
    // through text() and is escaped, unlike the literal types elsewhere.
    JsonLine()
        .text("type", test_kind)
        .word("event", "discovered")
        .text("name", desc.name)
        .boolean("ignore", desc.ignore)
        .text("ignore_message", desc.ignore_message.value_or(""))
        .text("source_path", desc.source_file)
        .number("start_line", desc.start_line)
        .number("start_col", desc.start_col)
        .number("end_line", desc.end_line)
        .number("end_col", desc.end_col)
        .write_to(out_);
}

void JsonFormatter::write_discovery_finish(std::size_t tests, std::size_t benchmarks,
                                           std::size_t ignored) {
    // The total is tests plus benchmarks. Ignored ones are not added to it: 2 tests, 0 benchmarks
    // and 1 ignored give a total of 2.
    JsonLine()
        .word("type", "suite")
        .word("event", "completed")
        .number("tests", tests)
        .number("benchmarks", benchmarks)
        .number("total", tests + benchmarks)
        .number("ignored", ignored)
        .write_to(out_);
}

}  // namespace runner::format
