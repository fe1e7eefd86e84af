// Every C0 control character and DEL in each place where the machine-readable reports write a
// text: a failing test's name and message (JUnit attributes, JSON strings) and its captured
// output (JUnit CDATA, a JSON string). Each report is compared whole.
#include <gtest/gtest.h>

#include <string>

#include "runner/format/json_formatter.h"
#include "runner/format/junit_formatter.h"
#include "runner/testing/machine_fixture.h"

namespace runner::format {
namespace {

using testing::Kind;
using testing::WriteLog;

// UTF-8 for U+FFFD. XML 1.0 has no form for most control characters, since even a reference such
// as &#x1; is ill-formed, so the reports are expected to put this in their place. It must be
// defined before k_controls, which copies it during initialisation.
const std::string k_replacement = "\xEF\xBF\xBD";

// One byte and the text that each report is expected to hold in its place. The surrounding
// letters, quotes and CDATA markers belong to the expected reports in the test, not to these
// fields.
struct ControlCase {
    char byte;
    std::string json;       // in a JSON string
    std::string attribute;  // in a JUnit attribute
    std::string cdata;      // in captured output, between two letters of one CDATA section
};

// The XML columns leave the replacement character for just four bytes: tab, line feed, carriage
// return and DEL. In an attribute the first three are references, because an XML parser turns them
// into spaces when they stand raw. References are not read inside CDATA, so there a line feed
// closes the section, stands as a reference and opens a new one: "o]]>&#xA;<![CDATA[p".
const ControlCase k_controls[] = {
    {'\x00', "\\u0000", k_replacement, k_replacement},
    {'\x01', "\\u0001", k_replacement, k_replacement},
    {'\x02', "\\u0002", k_replacement, k_replacement},
    {'\x03', "\\u0003", k_replacement, k_replacement},
    {'\x04', "\\u0004", k_replacement, k_replacement},
    {'\x05', "\\u0005", k_replacement, k_replacement},
    {'\x06', "\\u0006", k_replacement, k_replacement},
    {'\x07', "\\u0007", k_replacement, k_replacement},
    {'\x08', "\\b", k_replacement, k_replacement},
    {'\x09', "\\t", "&#x9;", "\t"},
    {'\x0a', "\\n", "&#xA;", "]]>&#xA;<![CDATA["},
    {'\x0b', "\\u000b", k_replacement, k_replacement},
    {'\x0c', "\\f", k_replacement, k_replacement},
    {'\x0d', "\\r", "&#xD;", "]]>&#xD;<![CDATA["},
    {'\x0e', "\\u000e", k_replacement, k_replacement},
    {'\x0f', "\\u000f", k_replacement, k_replacement},
    {'\x10', "\\u0010", k_replacement, k_replacement},
    {'\x11', "\\u0011", k_replacement, k_replacement},
    {'\x12', "\\u0012", k_replacement, k_replacement},
    {'\x13', "\\u0013", k_replacement, k_replacement},
    {'\x14', "\\u0014", k_replacement, k_replacement},
    {'\x15', "\\u0015", k_replacement, k_replacement},
    {'\x16', "\\u0016", k_replacement, k_replacement},
    {'\x17', "\\u0017", k_replacement, k_replacement},
    {'\x18', "\\u0018", k_replacement, k_replacement},
    {'\x19', "\\u0019", k_replacement, k_replacement},
    {'\x1a', "\\u001a", k_replacement, k_replacement},
    {'\x1b', "\\u001b", k_replacement, k_replacement},
    {'\x1c', "\\u001c", k_replacement, k_replacement},
    {'\x1d', "\\u001d", k_replacement, k_replacement},
    {'\x1e', "\\u001e", k_replacement, k_replacement},
    {'\x1f', "\\u001f", k_replacement, k_replacement},
    // XML 1.0 holds DEL as it is.
    {'\x7f', "\\u007f", "\x7f", "\x7f"},
};

// One failing test whose name, message and captured output each hold `byte` between two letters.
testing::Run run_with(char byte) {
    // Appends the byte as a char, so that '\x00' is kept; going through a C string would end the
    // text at it. With '\x09', between("ab") gives three characters: a, tab, b.
    const auto between = [byte](const char* letters) {
        return std::string(1, letters[0]) + byte + letters[1];
    };
    // The values are positional and must follow the member order of testing::Run. The three letter
    // pairs differ so that a mismatch shows which text went wrong: ab is the name, mn the message,
    // op the output.
    return testing::Run{1,
                        0,
                        std::nullopt,
                        false,
                        std::chrono::milliseconds(0),
                        {{testing::test(between("ab")),
                          testing::outcome(Kind::failed_msg, between("mn")),
                          {},
                          between("op"),
                          false}}};
}

// Replays the same run through both formatters for each row. Whole reports are compared, so a
// stray byte outside the three texts fails as well.
TEST(MachineReports, WriteEveryControlCharacterSoThatTheReportStaysReadable) {
    for (const ControlCase& c : k_controls) {
        // Names the byte by its number, such as "byte 27" for '\x1b', since the character itself
        // may not show in a failure message.
        SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(c.byte)));
        const testing::Run run = run_with(c.byte);

        WriteLog junit;
        JunitFormatter junit_formatter(junit, testing::report_options(run));
        testing::replay(junit_formatter, run);
        // The attribute form is expected twice, in the name and in the message, and the CDATA form
        // once, in system-out.
        EXPECT_EQ(
            junit.text(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
            "package=\"test\" id=\"0\" errors=\"0\" failures=\"1\" tests=\"1\" skipped=\"0\" >"
            "<testcase classname=\"integration\" name=\"a" +
                c.attribute + "b\" time=\"0\"><failure message=\"m" + c.attribute +
                "n\" type=\"assert\"/><system-out><![CDATA[o" + c.cdata +
                "p]]></system-out></testcase><system-out/><system-err/></testsuite>"
                "</testsuites>\n");

        // A log of its own, so that text() holds the JSON report alone.
        WriteLog json;
        JsonFormatter json_formatter(json, testing::report_options(run));
        testing::replay(json_formatter, run);
        // The JSON form is expected four times: in the name on the started line, then in the name,
        // stdout and message on the result line.
        EXPECT_EQ(json.text(),
                  "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
                  "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"a" +
                      c.json +
                      "b\" }\n"
                      "{ \"type\": \"test\", \"name\": \"a" +
                      c.json + "b\", \"event\": \"failed\", \"stdout\": \"o" + c.json +
                      "p\", \"message\": \"m" + c.json +
                      "n\" }\n"
                      "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 0, \"failed\": 1, "
                      "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 0, \"exec_time\": 0 }\n");
    }
}

}  // namespace
}  // namespace runner::format
