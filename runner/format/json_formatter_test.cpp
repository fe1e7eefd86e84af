/*
 * Checks the JSON lines in two ways: the whole text against a literal, and each single write for
 * its form and member order. Prepared runs are replayed through the formatter, while the smaller
 * tests feed it single events through RunDriver or call it directly. WriteLog keeps the writes
 * apart, which lets expect_json_lines see that an event went out in one piece. The last test
 * checks the JSON checker on which the others rely.
 */
#include "runner/format/json_formatter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runner/testing/json_check.h"
#include "runner/testing/machine_fixture.h"

namespace runner::format {
namespace {

using testing::WriteLog;

// The members each kind of line must carry, in order; optional members are listed where they
// may stand and may be absent.
std::vector<std::string> expected_member_order(const std::vector<std::string>& keys) {
    // Compares contents, as the keys are std::string, not pointers.
    const auto has = [&](const char* key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    // A result line is told by its name standing second; started and timeout lines have the event
    // there. The size test keeps keys[1] in range. exec_time and stdout are listed even when
    // absent, because the caller removes what the line lacks.
    if (keys.size() >= 2 && keys[1] == "name") {
        std::vector<std::string> order{"type", "name", "event", "exec_time", "stdout"};
        // The formatter writes at most one of these on a line, so their order relative to each
        // other does not matter.
        for (const char* member : {"message", "reason"}) {
            if (has(member)) {
                order.emplace_back(member);
            }
        }
        return order;
    }
    // From here on the event stands second, so the kind of line is told by a member that no other
    // kind has.
    if (has("source_path")) {
        return {"type",        "event",      "name",      "ignore",   "ignore_message",
                "source_path", "start_line", "start_col", "end_line", "end_col"};
    }
    // The seed is listed though it appears only on shuffled runs.
    if (has("test_count")) {
        return {"type", "event", "test_count", "shuffle_seed"};
    }
    if (has("passed")) {
        return {"type",    "event",    "passed",       "failed",
                "ignored", "measured", "filtered_out", "exec_time"};
    }
    if (has("tests")) {
        return {"type", "event", "tests", "benchmarks", "total", "ignored"};
    }
    // Covers started and timeout lines. The line that opens a listing also ends up here; it has no
    // name, so the caller drops that member from the order.
    return {"type", "event", "name"};
}

// Each write is exactly one line holding one JSON object whose members stand in the order
// of its kind of line.
void expect_json_lines(const WriteLog& out) {
    for (const std::string& write : out.writes) {
        // Needed before the next check: for an empty string both find() and size() - 1 give the
        // largest size_t, so the comparison below would pass.
        ASSERT_FALSE(write.empty());
        // The first newline must be the last character. This fails both for a missing newline and
        // for two lines in one write.
        EXPECT_EQ(write.find('\n'), write.size() - 1) << write;
        const auto keys = testing::json_object_keys(write);
        // Stops here on bad JSON, since the keys are dereferenced below.
        ASSERT_TRUE(keys.has_value()) << "not JSON: " << write;
        std::vector<std::string> order = expected_member_order(*keys);
        // Removes the expected members that this line does not have. A member that is unknown for
        // its kind stays in keys alone, so the comparison below still fails on it.
        std::erase_if(order, [&](const std::string& key) {
            return std::find(keys->begin(), keys->end(), key) == keys->end();
        });
        EXPECT_EQ(*keys, order) << write;
    }
}

// A prepared run with the exact text it should produce, newlines included.
struct RunCase {
    const char* title;
    testing::Run run;
    std::string expected;
};

// The cases cover passes, failures with and without output or message, shown output, a time limit
// with a shuffle seed, and ignored tests. The seed is the largest 64-bit value, which would lose
// digits if it went through a double. The time 0.000012 shows that short durations are written
// without an exponent.
TEST(JsonFormatter, WritesEveryEventOfARunAsOneLine) {
    const RunCase cases[] = {
        {"passing run", testing::passing_run(),
         R"({ "type": "suite", "event": "started", "test_count": 2 }
{ "type": "test", "event": "started", "name": "native_list_empty" }
{ "type": "test", "name": "native_list_empty", "event": "ok" }
{ "type": "test", "event": "started", "name": "native_setup" }
{ "type": "test", "name": "native_setup", "event": "ok" }
{ "type": "suite", "event": "ok", "passed": 2, "failed": 0, "ignored": 0, "measured": 0, "filtered_out": 20, "exec_time": 0.25 }
)"},
        {"failures", testing::failing_run(),
         "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 4 }\n"
         "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"native_deliver\" }\n"
         "{ \"type\": \"test\", \"name\": \"native_deliver\", \"event\": \"ok\" }\n"
         "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"native_reply\" }\n"
         "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"native_reply\" }\n"
         "{ \"type\": \"test\", \"name\": \"native_reply\", \"event\": \"failed\", \"stdout\": "
         "\"got: \\\"x\\\" <a&b>\\n\\tbad \xef\xbf\xbd end\\n\" }\n"
         "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"native_stop_all\" }\n"
         "{ \"type\": \"test\", \"name\": \"native_stop_all\", \"event\": \"failed\", "
         "\"message\": \"panicked after reporting success\" }\n"
         "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"native_spool_fallback\" }\n"
         "{ \"type\": \"test\", \"name\": \"native_spool_fallback\", \"event\": \"failed\", "
         "\"stdout\": \"note\\n\", \"message\": \"expected <\\\"it's\\\">\\nand & more\" }\n"
         "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 3, "
         "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 18, \"exec_time\": 1.5 }\n"},
        {"show output", testing::show_output_run(),
         R"({ "type": "suite", "event": "started", "test_count": 2 }
{ "type": "test", "event": "started", "name": "native_setup" }
{ "type": "test", "name": "native_setup", "event": "ok", "stdout": "one\n\ntwo" }
{ "type": "test", "event": "started", "name": "native_reply" }
{ "type": "test", "name": "native_reply", "event": "ok" }
{ "type": "suite", "event": "ok", "passed": 2, "failed": 0, "ignored": 0, "measured": 0, "filtered_out": 20, "exec_time": 0 }
)"},
        {"enforced time limit, shuffled", testing::timed_run(),
         R"({ "type": "suite", "event": "started", "test_count": 2, "shuffle_seed": 18446744073709551615 }
{ "type": "test", "event": "started", "name": "native_setup" }
{ "type": "test", "name": "native_setup", "event": "ok", "exec_time": 0.2 }
{ "type": "test", "event": "started", "name": "native_poll_and_deliver" }
{ "type": "test", "name": "native_poll_and_deliver", "event": "failed", "exec_time": 1.000000001, "stdout": "slow\n", "reason": "time limit exceeded" }
{ "type": "suite", "event": "failed", "passed": 1, "failed": 1, "ignored": 0, "measured": 0, "filtered_out": 20, "exec_time": 2 }
)"},
        {"run tests off", testing::ignored_run(),
         R"({ "type": "suite", "event": "started", "test_count": 3 }
{ "type": "test", "event": "started", "name": "native_deliver" }
{ "type": "test", "name": "native_deliver", "event": "ignored" }
{ "type": "test", "event": "started", "name": "native_reply" }
{ "type": "test", "name": "native_reply", "event": "ignored" }
{ "type": "test", "event": "started", "name": "native_setup" }
{ "type": "test", "name": "native_setup", "event": "ignored" }
{ "type": "suite", "event": "ok", "passed": 0, "failed": 0, "ignored": 3, "measured": 0, "filtered_out": 19, "exec_time": 0.000012 }
)"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.title);
        WriteLog out;
        // Takes the options from the run itself, so that a run asking for shown output gets a
        // formatter that shows it.
        JsonFormatter formatter(out, testing::report_options(c.run));
        testing::replay(formatter, c.run);
        EXPECT_EQ(out.text(), c.expected);
        // The joined text above cannot show where one write ended and the next began, so the
        // writes are checked as well.
        expect_json_lines(out);
    }
}

// Covers the escapes in names and in both sources of a message. Quotes, backslashes, control
// characters and DEL are escaped, while the two bytes of a non-ASCII letter pass through
// unchanged.
TEST(JsonFormatter, EscapesNamesAndMessages) {
    using testing::Kind;
    WriteLog out;
    JsonFormatter formatter(out, ReportOptions{});
    testing::RunDriver run(formatter);
    // The literal is split after \x1b because the following d is a hex digit and would be read as
    // part of the escape.
    TestDescriptor odd = testing::test(
        "q\"b\\e\x1b"
        "d\x7f"
        "\xc3\xa9/x");
    odd.ignore_message = "why\tnot";
    // run() yields a started line and a result, complete() the result alone, hence three lines in
    // all. The ignored result takes its message from the descriptor; the failed one takes it from
    // the result, though the descriptor still has its own.
    run.run(odd, testing::outcome(Kind::ignored));
    run.complete(odd, testing::outcome(Kind::failed_msg, "m\r\n\x01"));

    EXPECT_EQ(out.text(),
              "{ \"type\": \"test\", \"event\": \"started\", \"name\": "
              "\"q\\\"b\\\\e\\u001bd\\u007f\xc3\xa9/x\" }\n"
              "{ \"type\": \"test\", \"name\": \"q\\\"b\\\\e\\u001bd\\u007f\xc3\xa9/x\", "
              "\"event\": \"ignored\", \"message\": \"why\\tnot\" }\n"
              "{ \"type\": \"test\", \"name\": \"q\\\"b\\\\e\\u001bd\\u007f\xc3\xa9/x\", "
              "\"event\": \"failed\", \"message\": \"m\\r\\n\\u0001\" }\n");
    expect_json_lines(out);
}

// Calls the listing methods directly, with one plain test and one ignored test.
TEST(JsonFormatter, ListsDescriptorsWithSourcePositions) {
    WriteLog out;
    JsonFormatter formatter(out, ReportOptions{});
    TestDescriptor setup = testing::test("native_setup");
    // The backslash must come out doubled in the JSON string.
    setup.source_file = "tests\\native_vesk.cpp";
    setup.start_line = 78;
    setup.start_col = 4;
    setup.end_line = 78;
    setup.end_col = 16;
    // No source file is set here, so the path expected for this test is the one the fixture
    // supplies.
    TestDescriptor skipped = testing::test("later");
    skipped.ignore = true;
    skipped.ignore_message = "not \"yet\"";
    skipped.start_line = 1;
    skipped.start_col = 2;
    skipped.end_line = 3;
    skipped.end_col = 40;

    formatter.write_discovery_start();
    formatter.write_test_discovered(setup, "test");
    formatter.write_test_discovered(skipped, "test");
    // The formatter does not count what it listed; these numbers are reported as given. The
    // ignored test is one of the two, so the total stays 2.
    formatter.write_discovery_finish(2, 0, 1);

    EXPECT_EQ(out.text(), R"({ "type": "suite", "event": "discovery" }
{ "type": "test", "event": "discovered", "name": "native_setup", "ignore": false, "ignore_message": "", "source_path": "tests\\native_vesk.cpp", "start_line": 78, "start_col": 4, "end_line": 78, "end_col": 16 }
{ "type": "test", "event": "discovered", "name": "later", "ignore": true, "ignore_message": "not \"yet\"", "source_path": "tests/native_vesk.cpp", "start_line": 1, "start_col": 2, "end_line": 3, "end_col": 40 }
{ "type": "suite", "event": "completed", "tests": 2, "benchmarks": 0, "total": 2, "ignored": 1 }
)");
    expect_json_lines(out);
}

// A benchmark's line carries its measurement; its output shows only on request, as for a pass.
TEST(JsonFormatter, ReportsABenchmarkMeasurement) {
    WriteLog out;
    TestResult measured = testing::outcome(testing::Kind::bench);
    // Median, spread and throughput, in that order.
    measured.bench = BenchSamples{1234, 56, 789};
    JsonFormatter hidden(out, ReportOptions{});
    // The output "out" is passed but not requested, so the first expected line has no stdout
    // member. The 1500 ms appear as 1.5.
    testing::RunDriver(hidden).complete(testing::test("bench_send"), measured, "out",
                                        std::chrono::milliseconds(1500));
    // Without a throughput the second line must lack mib_per_second. That call passes no time
    // either, so exec_time is absent too.
    measured.bench.mb_s.reset();
    // The third value is show_output.
    JsonFormatter shown(out, ReportOptions{false, false, true, std::nullopt});
    testing::RunDriver(shown).complete(testing::test("bench_send"), measured, "out");

    EXPECT_EQ(
        out.text(),
        R"({ "type": "bench", "name": "bench_send", "event": "measured", "exec_time": 1.5, "median": 1234, "deviation": 56, "mib_per_second": 789 }
{ "type": "bench", "name": "bench_send", "event": "measured", "stdout": "out", "median": 1234, "deviation": 56 }
)");
    // Checks only that the lines are valid JSON. expect_json_lines would take them for test
    // results, as the name stands second, and reject median and deviation.
    for (const std::string& line : out.writes) {
        EXPECT_TRUE(testing::json_object_keys(line).has_value()) << line;
    }
}

// The checker itself must reject what a broken formatter could plausibly write.
TEST(JsonCheck, RejectsMalformedLines) {
    // In order: a trailing comma, a raw tab in a string, a leading zero, an exponent without
    // digits, an unknown escape, text after the object, a repeated key, a byte that is not UTF-8,
    // and an array in place of an object.
    const char* bad[] = {
        "{ \"a\": 1, }",          "{ \"a\": \"x\ty\" }", "{ \"a\": 01 }",
        "{ \"a\": 1e }",          "{ \"a\": \"\\x\" }",  "{ \"a\": 1 } x",
        "{ \"a\": 1, \"a\": 2 }", "{ \"a\": \"\xff\" }", "[1]",
    };
    for (const char* line : bad) {
        EXPECT_FALSE(testing::json_object_keys(line).has_value()) << line;
    }
    // A valid line must still be accepted, or a checker that rejects everything would pass. Only
    // the outer keys are returned, in written order, so the nested x does not appear.
    EXPECT_EQ(testing::json_object_keys(
                  "{ \"b\": [1, -2.5e3, true, null, {\"x\": \"\\u001b\"}], \"a\": false }"),
              (std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace runner::format
