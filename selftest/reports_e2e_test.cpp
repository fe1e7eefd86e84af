// The suite's JSON and JUnit reports of real runs, checked for form rather than content: the
// golden tests beside the formatters pin the content. Runs against the reference vesk pass;
// runs of the suite built against a missing tool fail every case with captured output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"
#include "runner/testing/json_check.h"
#include "runner/testing/suite_command.h"

namespace {

using runner::testing::json_object_keys;

// Runs the suite with unstable options unlocked and every other setting left to its default
// whatever the calling environment says.
platform::Output run_suite(const char* suite, const std::vector<std::string>& args) {
    platform::Command command = runner::testing::clean_suite_command(suite);
    command.env("NATIVE_VESK_UNSTABLE", "1").arg("-Z").arg("unstable-options");
    for (const std::string& arg : args) {
        command.arg(arg);
    }
    return platform::run(command, std::nullopt, std::chrono::minutes(5));
}

// Cuts the text at each line feed and returns the lines without them. For "a\nb\n", start moves 0,
// 2, 4 and ends equal to the size, giving {"a", "b"}; for "a\nb" it stops at 2 of 3, so the check
// below fails and only {"a"} is returned. Empty text gives no lines and passes that check, so
// callers that use front() or back() must first assert the number of lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value; the caller carries on with the complete lines.
    EXPECT_EQ(start, text.size()) << "output does not end with a line feed";
    return lines;
}

// compare() clamps the count to the text's length, so a text shorter than the prefix simply
// compares unequal: "ab" against "abc" is false, not an error.
bool starts_with(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(JsonReport, EveryLineOfATimedRunIsAJsonObject) {
    const platform::Output out = run_suite(NATIVE_VESK_EXE, {"--format", "json", "--report-time"});
    ASSERT_EQ(out.exit_code, 0) << out.stderr_bytes;
    const std::vector<std::string> lines = split_lines(out.stdout_bytes);
    // Stops the test here when there are too few lines, since front() and back() below are
    // undefined on an empty vector.
    ASSERT_GE(lines.size(), 2u) << out.stdout_bytes;
    for (const std::string& line : lines) {
        const auto keys = json_object_keys(line);
        ASSERT_TRUE(keys.has_value()) << "not JSON: " << line;
        // A line whose second key is "name" must have exactly these four keys, in this order.
        // Other lines, such as the suite's own with "event" second, need only parse. The size
        // check guards the index.
        if (keys->size() > 1 && (*keys)[1] == "name") {
            EXPECT_EQ(*keys, (std::vector<std::string>{"type", "name", "event", "exec_time"}))
                << line;
        }
    }
    EXPECT_EQ(lines.front(), R"({ "type": "suite", "event": "started", "test_count": 22 })");
    // Only a prefix is compared, ending just before the value of exec_time, which differs from run
    // to run.
    EXPECT_TRUE(starts_with(lines.back(),
                            R"({ "type": "suite", "event": "ok", "passed": 22, "failed": 0, )"
                            R"("ignored": 0, "measured": 0, "filtered_out": 0, "exec_time": )"))
        << lines.back();
}

TEST(JsonReport, ListingCarriesSourcePositions) {
    const platform::Output out = run_suite(NATIVE_VESK_EXE, {"--list", "--format", "json"});
    ASSERT_EQ(out.exit_code, 0) << out.stderr_bytes;
    const std::vector<std::string> lines = split_lines(out.stdout_bytes);
    // 24 lines: the discovery line, one for each of the 22 tests, and the completed line. A test
    // added to or removed from the suite changes this number and the totals below.
    ASSERT_EQ(lines.size(), 24u) << out.stdout_bytes;
    for (const std::string& line : lines) {
        EXPECT_TRUE(json_object_keys(line).has_value()) << "not JSON: " << line;
    }
    EXPECT_EQ(lines.front(), R"({ "type": "suite", "event": "discovery" })");
    EXPECT_EQ(lines.back(),
              R"({ "type": "suite", "event": "completed", "tests": 22, "benchmarks": 0, )"
              R"("total": 22, "ignored": 0 })");
    bool found = false;
    for (const std::string& line : lines) {
        // The expected text ends before the line number itself, so moving native_setup within its
        // source file does not break the test. The whole listing is searched, so its place in the
        // order does not matter either.
        found = found || starts_with(line, R"({ "type": "test", "event": "discovered", )"
                                           R"("name": "native_setup", "ignore": false, )"
                                           R"("ignore_message": "", )"
                                           R"("source_path": "tests/native_vesk.cpp", )"
                                           R"("start_line": )");
    }
    EXPECT_TRUE(found) << out.stdout_bytes;
}

TEST(JsonReport, FailuresCarryTheirCapturedOutput) {
    const platform::Output out =
        run_suite(NATIVE_VESK_MISSING_TOOL, {"--format", "json", "--test-threads", "2"});
    ASSERT_EQ(out.exit_code, 101) << out.stderr_bytes;
    const std::vector<std::string> lines = split_lines(out.stdout_bytes);
    ASSERT_GE(lines.size(), 2u) << out.stdout_bytes;
    for (const std::string& line : lines) {
        const auto keys = json_object_keys(line);
        ASSERT_TRUE(keys.has_value()) << "not JSON: " << line;
        if (keys->size() > 1 && (*keys)[1] == "name") {
            // This run does not pass --report-time, so exec_time is not among the keys; stdout,
            // the captured output, must be there for every result.
            EXPECT_EQ(*keys, (std::vector<std::string>{"type", "name", "event", "stdout"})) << line;
        }
    }
    EXPECT_TRUE(starts_with(lines.back(),
                            R"({ "type": "suite", "event": "failed", "passed": 0, "failed": 22, )"))
        << lines.back();
}

// The document is one line after the declaration and satisfies the schema.
void expect_junit_document(const std::string& doc, std::string_view suite_tag) {
    // The first line feed must be the last byte, so the declaration and the elements share a
    // single line. Empty text gets past this check, as find() returns npos and size() - 1 wraps
    // round to the same value, but the prefix check below fails it.
    EXPECT_EQ(doc.find('\n'), doc.size() - 1) << doc;
    EXPECT_TRUE(starts_with(doc, std::string(R"(<?xml version="1.0" encoding="UTF-8"?>)") +
                                     "<testsuites>" + std::string(suite_tag)))
        << doc;

    platform::Command xmllint(XMLLINT_EXE);
    // The final "-" makes xmllint read the document from standard input, where run() supplies it.
    // With --noout it does not echo the document, and it exits with 0 only if the text is well
    // formed and valid against the schema.
    xmllint.arg("--noout").arg("--schema").arg(JUNIT_SCHEMA).arg("-");
    const platform::Output check = platform::run(xmllint, doc, std::chrono::minutes(1));
    EXPECT_EQ(check.exit_code, 0) << check.stderr_bytes << "\n" << doc;
}

// Counts matches that do not overlap, resuming after the end of each one: "aa" occurs twice in
// "aaaa", at 0 and 2. The piece must not be empty, or the search would never advance.
std::size_t count_of(const std::string& text, std::string_view piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

TEST(JunitReport, PassingRunSatisfiesTheSchema) {
    const platform::Output out = run_suite(NATIVE_VESK_EXE, {"--format", "junit"});
    ASSERT_EQ(out.exit_code, 0) << out.stderr_bytes;
    expect_junit_document(out.stdout_bytes,
                          R"(<testsuite name="test" package="test" id="0" errors="0" )"
                          R"(failures="0" tests="22" skipped="0" >)");
}

TEST(JunitReport, FailingRunSatisfiesTheSchema) {
    const platform::Output out =
        run_suite(NATIVE_VESK_MISSING_TOOL, {"--format", "junit", "--test-threads", "2"});
    ASSERT_EQ(out.exit_code, 101) << out.stderr_bytes;
    expect_junit_document(out.stdout_bytes,
                          R"(<testsuite name="test" package="test" id="0" errors="0" )"
                          R"(failures="22" tests="22" skipped="0" >)");
    // The piece spans two tags, so a failure counts only when its captured output follows it
    // directly; 22 matches mean that no failed case lacks it.
    EXPECT_EQ(count_of(out.stdout_bytes, R"(<failure type="assert"/><system-out>)"), 22u);
}

// Fail fast ends the run at the first failure; the document still closes, holding only it.
TEST(JunitReport, FailFastRunClosesTheDocument) {
    // With one test thread no other case is under way when the first one fails, which is what
    // makes the counts of exactly one below dependable.
    const platform::Output out = run_suite(
        NATIVE_VESK_MISSING_TOOL, {"--format", "junit", "--fail-fast", "--test-threads", "1"});
    ASSERT_EQ(out.exit_code, 101) << out.stderr_bytes;
    // The tests attribute still gives all 22 selected cases, although only one ran and failed.
    expect_junit_document(out.stdout_bytes,
                          R"(<testsuite name="test" package="test" id="0" errors="0" )"
                          R"(failures="1" tests="22" skipped="0" >)");
    EXPECT_EQ(count_of(out.stdout_bytes, "<testcase "), 1u);
}

// The deprecated log file's warning goes to standard error, so both reports still parse whole.
TEST(MachineReports, LogfileWarningKeepsThemParseable) {
    const std::string log = ::testing::TempDir() + "reports_e2e_" +
                            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                            ".log";
    const std::string warning = "warning: `--logfile` is deprecated\n";
    // The --exact filter selects the single case native_setup, hence tests="1" in the JUnit
    // document below.
    const platform::Output json = run_suite(
        NATIVE_VESK_EXE, {"--format", "json", "--logfile", log, "--exact", "native_setup"});
    ASSERT_EQ(json.exit_code, 0) << json.stderr_bytes;
    // Compares all of standard error, so anything printed besides the one warning fails the test
    // too.
    EXPECT_EQ(json.stderr_bytes, warning);
    for (const std::string& line : split_lines(json.stdout_bytes)) {
        EXPECT_TRUE(json_object_keys(line).has_value()) << "not JSON: " << line;
    }

    const platform::Output junit = run_suite(
        NATIVE_VESK_EXE, {"--format", "junit", "--logfile", log, "--exact", "native_setup"});
    ASSERT_EQ(junit.exit_code, 0) << junit.stderr_bytes;
    EXPECT_EQ(junit.stderr_bytes, warning);
    expect_junit_document(junit.stdout_bytes,
                          R"(<testsuite name="test" package="test" id="0" errors="0" )"
                          R"(failures="0" tests="1" skipped="0" >)");
    // The result is ignored: a log that is not there to remove is no failure.
    std::remove(log.c_str());
}

}  // namespace
