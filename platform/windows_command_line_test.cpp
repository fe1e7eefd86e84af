#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

struct QuoteCase {
    std::string argument;
    std::string expected;
};

// Each expected form is what the Windows runtime's parser turns back into the argument.
TEST(QuoteWindowsArgument, QuotesOnlyWhatTheParserWouldSplitOrStrip) {
    const QuoteCase cases[] = {
        {"plain", "plain"},
        {"", R"("")"},
        {"two words", R"("two words")"},
        {"tab\there", "\"tab\there\""},
        {"line\nfeed", "\"line\nfeed\""},
        {"vertical\vtab", "\"vertical\vtab\""},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(")", R"("\"")"},
        // Backslashes are literal unless they come before a quote.
        {R"(C:\dir\)", R"(C:\dir\)"},
        {R"(\\server\share)", R"(\\server\share)"},
        {R"(a\\b c)", R"("a\\b c")"},
        // Before an escaped quote or the closing quote, each backslash is doubled.
        {R"(C:\my dir\)", R"("C:\my dir\\")"},
        {R"(end\\ two\\)", R"("end\\ two\\\\")"},
        {R"(a\"b)", R"("a\\\"b")"},
        {R"(a\\"b)", R"("a\\\\\"b")"},
        {"\xC3\xA9t\xC3\xA9 d\xE2\x82\xAC", "\"\xC3\xA9t\xC3\xA9 d\xE2\x82\xAC\""},
    };
    for (const QuoteCase& c : cases) {
        EXPECT_EQ(quote_windows_argument(c.argument), c.expected) << "argument: " << c.argument;
    }
}

struct LineCase {
    std::string program;
    std::vector<std::string> arguments;
    std::optional<std::string> expected;
};

TEST(WindowsCommandLine, ProgramByItsOwnRulesThenQuotedArguments) {
    const LineCase cases[] = {
        {R"(C:\tools\vesk.exe)", {}, R"(C:\tools\vesk.exe)"},
        {R"(C:\tools\vesk.exe)", {"setup", "testid"}, R"(C:\tools\vesk.exe setup testid)"},
        // The program is never escaped: a trailing backslash before its closing quote stays one.
        {R"(C:\Program Files\vesk.exe)", {""}, R"("C:\Program Files\vesk.exe" "")"},
        {R"(C:\odd dir\)", {"x"}, R"("C:\odd dir\" x)"},
        {"", {"a"}, R"("" a)"},
        {"vesk", {"a b", R"(c\)", R"(d")"}, R"(vesk "a b" c\ "d\"")"},
        {R"(bad"name)", {}, std::nullopt},
        {std::string("nul\0program", 11), {}, std::nullopt},
        {"vesk", {std::string("nul\0argument", 12)}, std::nullopt},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(windows_command_line(c.program, c.arguments), c.expected)
            << "program: " << c.program;
    }
}

}  // namespace
}  // namespace platform
