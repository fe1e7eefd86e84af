#include "runner/format/machine_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace runner::format {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(JsonEscape, EscapesQuotesBackslashesAndControlsOnly) {
    const TextCase cases[] = {
        {"plain name", "plain name"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"a\\b", "a\\\\b"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {std::string("\0\x01\x0b\x1b\x1f", 5), "\\u0000\\u0001\\u000b\\u001b\\u001f"},
        {"del\x7f", "del\\u007f"},
        {"caf\xc3\xa9 / \xe2\x82\xac", "caf\xc3\xa9 / \xe2\x82\xac"},
        // An invalid byte must not reach a JSON string raw.
        {"bad\xff", "bad\xef\xbf\xbd"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(json_escape(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(XmlAttributeEscape, EscapesMarkupQuotesAndLineBreaks) {
    const TextCase cases[] = {
        {"a & b < c > d", "a &amp; b &lt; c &gt; d"},
        {"\"it's\"", "&quot;it&apos;s&quot;"},
        // A reader turns raw white space in an attribute into spaces; references it keeps.
        {"one\ntwo\r\nthree", "one&#xA;two&#xD;&#xA;three"},
        {"tab\there \xc3\xa9 /", "tab&#x9;here \xc3\xa9 /"},
        {"&amp;", "&amp;amp;"},
        {"esc\x1b end", "esc\xef\xbf\xbd end"},
        // Noncharacters that XML cannot hold; their neighbour U+FFFC it can.
        {"\xef\xbf\xbe \xef\xbf\xbf \xef\xbf\xbc", "\xef\xbf\xbd \xef\xbf\xbd \xef\xbf\xbc"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(xml_attribute_escape(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(CdataForm, SplitsAroundLineBreaksAndMarkupBreakers) {
    const TextCase cases[] = {
        {"x\n", "<![CDATA[x]]>&#xA;<![CDATA[]]>"},
        {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
        {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
        {"<?x", "<![CDATA[<]]><![CDATA[?x]]>"},
        // The empty sections that the wrapping itself makes at either end stay.
        {"", "<![CDATA[]]>"},
        {"\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
        {"a\n\n\nb\n", "<![CDATA[a]]>&#xA;&#xA;&#xA;<![CDATA[b]]>&#xA;<![CDATA[]]>"},
        // The breaker rewrites come before the line feeds and do not disturb each other.
        {"]]>\n<?", "<![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[<]]><![CDATA[?]]>"},
        {"x \xff", "<![CDATA[x \xef\xbf\xbd]]>"},
        // XML cannot hold these control characters at all, not even in CDATA; a tab it can.
        // A carriage return a reader would take for a line end, so it goes as a reference.
        {"\x1b[31mred\x1b[0m\t\r",
         "<![CDATA[\xef\xbf\xbd[31mred\xef\xbf\xbd[0m\t]]>&#xD;<![CDATA[]]>"},
        {"a\r\nb", "<![CDATA[a]]>&#xD;&#xA;<![CDATA[b]]>"},
        {std::string("a\0b", 3),
         "<![CDATA[a\xef\xbf\xbd"
         "b]]>"},
        {"\xef\xbf\xbf\xef\xbf\xbe", "<![CDATA[\xef\xbf\xbd\xef\xbf\xbd]]>"},
        // A section opener that the case printed itself is text, even before a line feed.
        {"a<![CDATA[\nb", "<![CDATA[a<![CDATA[]]>&#xA;<![CDATA[b]]>"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(cdata_form(c.input), c.expected) << "input: " << c.input;
    }
}

// The text an XML reader takes from a run of CDATA sections and line break references. Before
// anything else it reads every raw carriage return, alone or before a line feed, as one line feed.
std::string read_back(std::string_view form) {
    std::string text;
    while (!form.empty()) {
        if (form.starts_with("&#xA;") || form.starts_with("&#xD;")) {
            text += form[3] == 'A' ? '\n' : '\r';
            form.remove_prefix(5);
            continue;
        }
        const std::size_t end = form.find("]]>");
        if (!form.starts_with("<![CDATA[") || end == std::string_view::npos) {
            ADD_FAILURE() << "not a CDATA section: " << form;
            return text;
        }
        std::string section(form.substr(9, end - 9));
        for (std::size_t at = section.find('\r'); at != std::string::npos;
             at = section.find('\r', at)) {
            section.replace(at, at + 1 < section.size() && section[at + 1] == '\n' ? 2 : 1, "\n");
        }
        text += section;
        form.remove_prefix(end + 3);
    }
    return text;
}

// Whatever a case printed, markup-like text included, reads back exactly.
TEST(CdataForm, ReadsBackAsTheCapturedText) {
    const std::string cases[] = {
        "a<![CDATA[\nb",  "<![CDATA[\n\n<![CDATA[",
        "<![CDATA[]]>\n", "x]]>\n]]>]]\n>",
        "<?\n?>\n",       "\n\n\n",
        "<![CDATA[",      "one\r\ntwo\t",
        "\r\r\n\r",
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(read_back(cdata_form(text)), text) << "input: " << text;
    }
}

TEST(FormatSecondsShortest, WritesShortestPlainDecimal) {
    using std::chrono::nanoseconds;
    const struct {
        nanoseconds duration;
        std::string expected;
    } cases[] = {
        {nanoseconds(0), "0"},
        {nanoseconds(2'000'000'000), "2"},
        {nanoseconds(2'500'000'000), "2.5"},
        {nanoseconds(1'200), "0.0000012"},
        {nanoseconds(1), "0.000000001"},
        {nanoseconds(123'456'789'000'000), "123456.789"},
        {nanoseconds(1'000'000'001), "1.000000001"},
        {nanoseconds(100'000'000), "0.1"},
        {nanoseconds(10'000'000'000), "10"},
        // Whole numbers whose shortest form is an exponent.
        {nanoseconds(9'000'000'000'000'000'000), "9000000000"},
        {nanoseconds(100'000'000'000), "100"},
        {nanoseconds(1'500'000'000'000'000'000), "1500000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_seconds_shortest(c.duration), c.expected) << c.duration.count() << " ns";
    }
}

}  // namespace
}  // namespace runner::format
