/*
 * Checks both directions of the JSON code: which members come out of accepted objects, which texts
 * are refused, and that a quoted string reads back unchanged. SCOPED_TRACE adds the case at hand
 * to a failure, since the loops share one expectation.
 */
#include "vesk/json.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk {
namespace {

using Members = std::map<std::string, std::string>;

struct ReadCase {
    const char* what;
    std::string text;
    Members expected;
};

TEST(JsonObjectMembers, ReadsRecordsFromOtherWriters) {
    // The nested case expects empty texts for n and a, the same result an empty string would give,
    // so callers cannot tell the two apart.
    const ReadCase cases[] = {
        {"compact", R"({"a":"x","pid":999999})", {{"a", "x"}, {"pid", "999999"}}},
        {"spaced and broken over lines",
         "{\n  \"a\" : \"x\" ,\r\n\t\"b\":true }\n",
         {{"a", "x"}, {"b", "true"}}},
        {"empty object", " {} ", {}},
        {"nested values skipped",
         R"({"n":{"x":[1,{"y":null}]},"a":[],"s":"v"})",
         {{"n", ""}, {"a", ""}, {"s", "v"}}},
        {"numbers as written", R"({"i":-12,"f":1.5e+3})", {{"i", "-12"}, {"f", "1.5e+3"}}},
        {"escapes",
         R"({"s":"q\"b\\s\/n\nt\tu\u00e9p\ud83d\ude00"})",
         {{"s", "q\"b\\s/n\nt\tu\xc3\xa9p\xf0\x9f\x98\x80"}}},
        {"lone surrogate", R"({"s":"\ud800x"})", {{"s", "\xef\xbf\xbdx"}}},
        {"later duplicate wins", R"({"a":"1","a":"2"})", {{"a", "2"}}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(json_object_members(c.text), c.expected);
    }
}

TEST(JsonObjectMembers, RefusesWhatIsNoObject) {
    // The text with \x01 is an ordinary literal so that it holds the raw control byte; in a raw
    // literal the reader would meet a backslash and an x, and refuse it as an unknown escape
    // instead.
    for (const char* text : {"", "[]", "\"a\"", "{", R"({"a":})", R"({"a":"x",})", R"({"a" "x"})",
                             R"({"a":"x"} extra)", "{\"a\":\"\x01\"}", R"({"a":"\q"})",
                             R"({"a":tru})", R"({"a":1.})", R"({"a":"\u12"})", R"({"a":"open)"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(json_object_members(text), std::runtime_error);
    }
}

TEST(JsonObjectMembers, DeepNestingIsRefusedNotOverflowed) {
    // The brackets balance, so depth is the sole reason for refusal.
    const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_THROW(json_object_members(deep), std::runtime_error);
}

TEST(JsonQuote, EscapesWhatJsonRequiresAndReadsBack) {
    // Holds a character for each escape that json_quote writes, and a two-byte UTF-8 character
    // that must stay as it is.
    const std::string awkward = "q\"b\\ n\n r\r t\t \x01 \xc3\xa9";
    const std::string quoted = json_quote(awkward);
    EXPECT_EQ(quoted, "\"q\\\"b\\\\ n\\n r\\r t\\t \\u0001 \xc3\xa9\"");
    EXPECT_EQ(json_object_members("{\"k\":" + quoted + "}").at("k"), awkward);
}

}  // namespace
}  // namespace vesk
