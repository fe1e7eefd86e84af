// libFuzzer target: any bytes as the message and the captured output of a failed test, through
// the JSON event lines and the JUnit document. Each JSON line is one JSON object whose message
// and stdout read back to the bytes as decoded text; the JUnit document is well-formed XML whose
// failure message and system-out read back to that text, with U+FFFD for what XML cannot hold.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/utf8_reference.h"
#include "runner/format/json_formatter.h"
#include "runner/format/junit_formatter.h"
#include "runner/testing/json_check.h"
#include "runner/testing/machine_fixture.h"

namespace {

using runner::testing::Run;

// The code point that starts at `at` of valid UTF-8 text, and the bytes it takes.
std::pair<std::uint32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // In valid UTF-8 the lead byte alone gives the length. It is held as unsigned because a plain
    // char may be negative from 0x80 up, which would break these comparisons.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask drops the length bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For E2 82 AC the lead leaves 2, and the two continuation bytes make it 0x82 and
    // then 0x20AC.
    std::uint32_t value = length == 1 ? lead : lead & (0xFFu >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        value = value << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
    }
    return {value, length};
}

// The inverse of code_point_at: 0x20AC falls in the three-byte range and is written as E2 82 AC.
void append_utf8(std::string& out, std::uint32_t value) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | value >> 6);
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | value >> 12);
        out += static_cast<char>(0x80 | (value >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | value >> 18);
        out += static_cast<char>(0x80 | (value >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (value >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

// The decoded text with the characters XML 1.0 cannot hold replaced.
std::string xml_expected(std::string_view bytes) {
    // Decoding comes first because code_point_at reads lengths from lead bytes without checking
    // them, so it needs valid UTF-8.
    const std::string text = fuzz::reference_utf8_decode(bytes);
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto [value, length] = code_point_at(text, at);
        // Surrogates need no test here, since valid UTF-8 cannot hold them. An input byte 0x01
        // fails the test and is expected back as U+FFFD.
        const bool allowed = value == 0x9 || value == 0xA || value == 0xD ||
                             (value >= 0x20 && value != 0xFFFE && value != 0xFFFF);
        append_utf8(out, allowed ? value : 0xFFFD);
        at += length;
    }
    return out;
}

// The string members of the JSON object on `line`, decoded; a line that json_object_keys
// accepts is read without further checks.
std::map<std::string, std::string> json_strings(std::string_view line) {
    std::map<std::string, std::string> members;
    std::size_t at = line.find('{') + 1;
    // Starts with `at` on the opening quote and leaves it just past the closing one.
    const auto read_string = [&] {
        std::string text;
        for (++at; line[at] != '"'; ++at) {
            if (line[at] != '\\') {
                text += line[at];
                continue;
            }
            const char escape = line[++at];
            if (escape != 'u') {
                // The two tables run in parallel: the letter n is at index 5 of the first, and
                // index 5 of the second is the newline byte. The lookup counts on the escape being
                // a legal one.
                constexpr std::string_view k_letters = "\"\\/bfnrt";
                constexpr std::string_view k_bytes = "\"\\/\b\f\n\r\t";
                text += k_bytes[k_letters.find(escape)];
                continue;
            }
            std::uint32_t value = std::stoul(std::string(line.substr(at + 1, 4)), nullptr, 16);
            // Leaves `at` on the last hex digit; the loop's own increment then moves past the
            // escape.
            at += 4;
            if (value >= 0xD800 && value < 0xDC00 && line.substr(at + 1, 2) == "\\u") {
                const std::uint32_t low =
                    std::stoul(std::string(line.substr(at + 3, 4)), nullptr, 16);
                value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
                at += 6;
            }
            append_utf8(text, value);
        }
        ++at;
        return text;
    };
    const auto skip_space = [&] { at = line.find_first_not_of(" \t\r\n", at); };
    // A closing brace is not a quote, so it ends the loop, for an empty object too.
    for (skip_space(); line[at] == '"'; skip_space()) {
        const std::string key = read_string();
        skip_space();
        ++at;  // the colon
        skip_space();
        if (line[at] == '"') {
            members[key] = read_string();
        } else {
            // Skips a number, true, false or null up to the next separator. This relies on the
            // members being flat: a comma inside a nested value would stop the scan there.
            at = line.find_first_of(",}", at);
        }
        skip_space();
        if (line[at] == ',') {
            ++at;
        }
    }
    return members;
}

void check_json(const Run& run, const std::string& bytes) {
    runner::testing::WriteLog log;
    runner::format::JsonFormatter formatter(log, runner::testing::report_options(run));
    runner::testing::replay(formatter, run);
    const std::string expected = fuzz::reference_utf8_decode(bytes);
    bool result_seen = false;
    // The text after a final newline comes back from split as an empty piece, hence the skip
    // below.
    for (const std::string& line : fuzz::split(log.text(), '\n')) {
        if (line.empty()) {
            continue;
        }
        fuzz::require(runner::testing::json_object_keys(line).has_value(),
                      "each line is one JSON object");
        const std::map<std::string, std::string> members = json_strings(line);
        if (members.contains("message")) {
            result_seen = true;
            fuzz::require(members.at("message") == expected, "the message reads back");
            // With no captured output the stdout member is not looked up, so it may be absent.
            // Otherwise at() throws if it is missing, which also ends the run as a failure.
            fuzz::require(bytes.empty() || members.at("stdout") == expected,
                          "the captured output reads back");
        }
    }
    // Without this, a report with no message member at all would pass, since the comparisons above
    // run only where one is found.
    fuzz::require(result_seen, "the result line has the message");
}

// The first element named `name` in document order, or nullptr.
xmlNode* find_element(xmlNode* node, std::string_view name) {
    // Searches depth first through the given node, its descendants and its later siblings. A null
    // node gives nullptr, so childless nodes need no special case.
    for (; node != nullptr; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name)) {
            return node;
        }
        if (xmlNode* found = find_element(node->children, name)) {
            return found;
        }
    }
    return nullptr;
}

// Takes over a string that libxml2 allocated for the caller, copies it and frees it. A null, as
// for a missing attribute, becomes an empty string.
std::string owned_text(xmlChar* text) {
    std::string copy = text == nullptr ? "" : reinterpret_cast<const char*>(text);
    xmlFree(text);
    return copy;
}

void check_junit(const Run& run, const std::string& bytes) {
    runner::testing::WriteLog log;
    runner::format::JunitFormatter formatter(log, runner::testing::report_options(run));
    runner::testing::replay(formatter, run);
    const std::string document = log.text();
    // The flags forbid network access and keep libxml2 from printing its own diagnostics; a parse
    // failure shows only as a null document.
    xmlDoc* doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "junit.xml",
                                nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    fuzz::require(doc != nullptr, "the JUnit document is well-formed XML");
    const std::string expected = xml_expected(bytes);
    xmlNode* testcase = find_element(xmlDocGetRootElement(doc), "testcase");
    fuzz::require(testcase != nullptr, "the document has the test case");
    xmlNode* failure = find_element(testcase, "failure");
    const std::string message =
        failure == nullptr ? "" : owned_text(xmlGetProp(failure, BAD_CAST "message"));
    // The comparison also covers tabs and line breaks. An XML parser turns a raw one in an
    // attribute into a space, so these match only if the formatter wrote them as character
    // references.
    const bool message_back = failure != nullptr && message == expected;
    // A document without a system-out element is accepted only when nothing was captured.
    bool output_back = bytes.empty();
    // Starting from the children confines the search to this test case.
    if (xmlNode* output = find_element(testcase->children, "system-out"); output != nullptr) {
        output_back = bytes.empty() || owned_text(xmlNodeGetContent(output)) == expected;
    }
    // The nodes belong to the document, so both results are worked out before it is freed.
    xmlFreeDoc(doc);
    fuzz::require(message_back, "the failure message reads back");
    fuzz::require(output_back, "the captured output reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built with an explicit size, so NUL bytes in the input are kept.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // A run of one failed test that carries the same bytes as its message and its captured output,
    // so one expected text serves both comparisons in each check.
    const Run run{1,
                  0,
                  std::nullopt,
                  false,
                  std::chrono::milliseconds(5),
                  {{runner::testing::test("native_fuzz"),
                    runner::testing::outcome(runner::TestResult::Kind::failed_msg, bytes),
                    std::chrono::milliseconds(5), bytes, false}}};
    check_json(run, bytes);
    check_junit(run, bytes);
    return 0;
}
