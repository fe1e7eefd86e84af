/*
 * Checks the JUnit documents byte for byte against golden files, and the splitting of names
 * against a table. Prepared runs are replayed through a formatter into a WriteLog, which also
 * shows how many writes were made and in which order.
 */
#include "runner/format/junit_formatter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "runner/testing/machine_fixture.h"

namespace runner::format {
namespace {

using testing::Kind;
using testing::WriteLog;

// Reads in binary mode, so that line endings are compared as stored. A missing file is recorded
// with ADD_FAILURE because the ASSERT macros cannot be used in a function that returns a value;
// the empty text then fails the comparison too.
std::string read_golden(const std::string& name) {
    const std::string path = std::string(MACHINE_TESTDATA_DIR) + "/" + name + ".xml";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr std::string_view k_declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// The goldens are also checked against the JUnit schema by the build's junit_schema_* tests.
TEST(JunitFormatter, WritesTheDeclarationFirstAndTheDocumentAtRunFinish) {
    // The golden field is the file name without its extension, and also the trace label.
    const struct {
        const char* golden;
        testing::Run run;
    } cases[] = {
        {"passing", testing::passing_run()},         {"failing", testing::failing_run()},
        {"show_output", testing::show_output_run()}, {"timed", testing::timed_run()},
        {"ignored", testing::ignored_run()},         {"fail_fast", testing::fail_fast_run()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        WriteLog out;
        JunitFormatter formatter(out, testing::report_options(c.run));
        testing::replay(formatter, c.run);
        // Stops the test on a wrong count, as writes[0] is read next. Two writes mean that the
        // events between start and finish wrote nothing.
        ASSERT_EQ(out.writes.size(), 2u);
        EXPECT_EQ(out.writes[0], k_declaration);
        EXPECT_EQ(out.text(), read_golden(c.golden));
    }
}

TEST(JunitFormatter, WritesClassNamesPerKindAndEscapesAttributes) {
    const auto test = [](TestType type, std::string name) {
        TestDescriptor desc = testing::test(std::move(name));
        desc.test_type = type;
        return desc;
    };
    testing::Run run{4, 0, std::nullopt, false, std::chrono::milliseconds(1), {}};
    // Appends a finished step without output; the test cases appear in the order of these calls.
    const auto add = [&](TestDescriptor desc, TestResult result) {
        run.steps.push_back({std::move(desc), std::move(result), {}, "", false});
    };
    add(test(TestType::unit, "a::b::c"), testing::outcome(Kind::ok));
    add(test(TestType::documentation, "src/lib.rs - Thing::new (line 3)"),
        testing::outcome(Kind::ok));
    add(test(TestType::unknown, "q\"<a&b>'"), testing::outcome(Kind::ok));
    // The message holds a newline, both kinds of quote, angle brackets and an ampersand, all
    // inside one attribute value.
    add(test(TestType::integration, "caf\xc3\xa9/x"),
        testing::outcome(Kind::failed_msg, "left: <1>\nright: \"2\" & 'x'"));
    WriteLog out;
    JunitFormatter formatter(out, testing::report_options(run));
    testing::replay(formatter, run);
    EXPECT_EQ(out.text(), read_golden("names"));
}

// The unit rows show the split at the last "::" and the fallback class. The documentation rows
// show trimming, a separator lacking its second space, and one separator too many; the last two
// keep the whole name.
TEST(JunitNames, SplitsNamesByKindOfTest) {
    const struct {
        TestType type;
        std::string name;
        std::string class_name;
        std::string test_name;
    } cases[] = {
        {TestType::unit, "a::b::c", "a::b", "c"},
        {TestType::unit, "tests::solo", "tests", "solo"},
        {TestType::unit, "solo", "unit", "solo"},
        {TestType::integration, "a::b", "integration", "a::b"},
        {TestType::unknown, "x - y", "unknown", "x - y"},
        {TestType::documentation, "src/file.rs - name (line 3)", "src/file.rs", "name (line 3)"},
        {TestType::documentation, " \tf.rs  -  item\n", "f.rs", "item"},
        {TestType::documentation, "f.rs -item", "documentation", "f.rs -item"},
        {TestType::documentation, "a - b - c", "documentation", "a - b - c"},
    };
    for (const auto& c : cases) {
        // Only the name and the type are set, since junit_names reads nothing else.
        TestDescriptor desc;
        desc.name = c.name;
        desc.test_type = c.type;
        const auto [class_name, test_name] = junit_names(desc);
        EXPECT_EQ(class_name, c.class_name) << c.name;
        EXPECT_EQ(test_name, c.test_name) << c.name;
    }
}

}  // namespace
}  // namespace runner::format
