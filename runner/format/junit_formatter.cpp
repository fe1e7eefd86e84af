/*
 * Builds the JUnit document from the results kept in the run state. Run start writes only the XML
 * declaration, the events in between write nothing, and run finish walks state.results, collects
 * the document in one string and writes it once. Names are split by junit_names, and text is
 * escaped for the place where it lands: attributes before append_attribute, captured output
 * through cdata_form.
 */
#include "runner/format/junit_formatter.h"

#include <string_view>

#include "runner/format/machine_text.h"

namespace runner::format {
namespace {

// Class name given to a unit test whose name has no module path.
constexpr std::string_view k_unit_root_class = "unit";

// Returns a view into the argument, so the text behind it must outlive the result. Blank text
// gives an empty view; without that check substr would throw on npos.
std::string_view trim(std::string_view text) {
    constexpr std::string_view k_space = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(k_space);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(k_space);
    return text.substr(first, last - first + 1);
}

// The value is inserted as it stands, so the caller must escape anything but plain literals and
// numbers.
void append_attribute(std::string& out, std::string_view name, std::string_view escaped_value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += escaped_value;
    out += '"';
}

// Leaves the tag open, so that the caller can end it with "/>" or go on with ">" and child
// elements. A test without a measured time gets 0.
std::string testcase_head(const CompletedTest& test) {
    const auto [class_name, test_name] = junit_names(test.desc);
    std::string out = "<testcase";
    append_attribute(out, "classname", xml_attribute_escape(class_name));
    append_attribute(out, "name", xml_attribute_escape(test_name));
    append_attribute(out, "time",
                     format_seconds_shortest(test.exec_time.value_or(std::chrono::nanoseconds(0))));
    return out;
}

std::string system_out(std::string_view bytes) {
    return "<system-out>" + cdata_form(bytes) + "</system-out>";
}

}  // namespace

std::pair<std::string, std::string> junit_names(const TestDescriptor& desc) {
    const std::string& name = desc.name;
    switch (desc.test_type) {
        case TestType::unit: {
            // Splits at the last "::", so "a::b::c" gives class "a::b" and name "c".
            const std::size_t last = name.rfind("::");
            if (last == std::string::npos) {
                return {std::string(k_unit_root_class), name};
            }
            return {name.substr(0, last), name.substr(last + 2)};
        }
        case TestType::documentation: {
            constexpr std::string_view k_separator = " - ";
            const std::size_t at = name.find(k_separator);
            // Requires exactly one separator. "a - b - c" has two and could be split in either
            // place, so it is kept whole.
            const bool two_parts =
                at != std::string::npos &&
                name.find(k_separator, at + k_separator.size()) == std::string::npos;
            if (!two_parts) {
                // Not the "file - item" form: keep the whole name under the kind's own class.
                return {"documentation", name};
            }
            // Spaces beyond those of the separator are trimmed: " \tf.rs  -  item\n" gives "f.rs"
            // and "item".
            const std::string_view whole = name;
            return {std::string(trim(whole.substr(0, at))),
                    std::string(trim(whole.substr(at + k_separator.size())))};
        }
        case TestType::integration:
            return {"integration", name};
        // Leaves the switch for the shared return, so a value outside the enumerators gets a class
        // name too.
        case TestType::unknown:
            break;
    }
    return {"unknown", name};
}

// No newline follows the declaration, so the document written at run finish continues on the same
// line.
void JunitFormatter::write_run_start(std::size_t, std::optional<std::uint64_t>) {
    out_.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

void JunitFormatter::write_test_start(const TestDescriptor&) {}

void JunitFormatter::write_timeout(const TestDescriptor&) {}

// Nothing can be written yet: the counts stand in the opening testsuite tag, ahead of the test
// cases, and are final only when the run ends.
void JunitFormatter::write_result(const CompletedTest&, const RunState&) {}

void JunitFormatter::write_run_finish(const RunState& state) {
    using Kind = TestResult::Kind;
    std::string doc = "<testsuites><testsuite";
    append_attribute(doc, "name", "test");
    append_attribute(doc, "package", "test");
    append_attribute(doc, "id", "0");
    append_attribute(doc, "errors", "0");
    append_attribute(doc, "failures", std::to_string(state.failed));
    append_attribute(doc, "tests", std::to_string(state.total));
    append_attribute(doc, "skipped", std::to_string(state.ignored));
    doc += " >";

    for (const CompletedTest& test : state.results) {
        const std::string& out = test.stdout_bytes;
        switch (test.result.kind) {
            case Kind::ok:
            case Kind::bench:
                // A benchmark ran and passed; its measurement has no place in this format.
                doc += testcase_head(test);
                // Passing tests close at once unless output exists and was requested.
                if (out.empty() || !show_output_) {
                    doc += "/>";
                } else {
                    doc += ">" + system_out(out) + "</testcase>";
                }
                break;
            case Kind::failed:
            case Kind::failed_msg:
                doc += testcase_head(test) + ">";
                doc += "<failure";
                // A failure without a message omits the attribute, where an empty one would look
                // like an empty message.
                if (test.result.kind == Kind::failed_msg) {
                    append_attribute(doc, "message", xml_attribute_escape(test.result.message));
                }
                append_attribute(doc, "type", "assert");
                doc += "/>";
                // Unlike a pass, a failed test shows its output without being asked.
                if (!out.empty()) {
                    doc += system_out(out);
                }
                doc += "</testcase>";
                break;
            case Kind::time_failed:
                // The type tells an exceeded time limit from the "assert" of other failures.
                doc += testcase_head(test) + "><failure type=\"timeout\"/></testcase>";
                break;
            // Ignored tests get no testcase element; they appear only in the skipped count above.
            case Kind::ignored:
                break;
        }
    }
    doc += "<system-out/><system-err/></testsuite></testsuites>\n";
    out_.write(doc);
}

}  // namespace runner::format
