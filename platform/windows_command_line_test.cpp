#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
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

TEST(IsBatchFile, ByExtensionInAnyCaseAsTheSystemReadsTheName) {
    const std::pair<std::string, bool> cases[] = {
        {R"(C:\R&D\vesk.cmd)", true},
        {R"(C:\tools\VESK.BAT)", true},
        {"vesk.Cmd. . ", true},
        {".cmd", true},
        {R"(C:\tools\vesk.exe)", false},
        {R"(C:\tools.cmd\vesk)", false},
        {"vesk.cmdx", false},
        {"cmd", false},
        {"", false},
        {"...", false},
    };
    for (const auto& [program, expected] : cases) {
        EXPECT_EQ(is_batch_file(program), expected) << "program: " << program;
    }
}

struct BatchCase {
    std::string program;
    std::vector<std::string> arguments;
    std::string expected;  // the command line, or the message it is refused with
};

// cmd.exe drops the outer quotes (/s), leaves everything between double quotes alone, and hands
// the rest of the line to the batch file, which passes it on to the program it runs.
TEST(BatchCommandLine, QuotesWhatCmdWouldReadAndRefusesWhatItCannotCarry) {
    const std::string program = R"(C:\R&D tools\vesk.cmd)";
    const BatchCase cases[] = {
        {program, {}, R"(cmd.exe /d /v:OFF /s /c ""C:\R&D tools\vesk.cmd"")"},
        {R"(C:\R&D\vesk.cmd)",
         {"setup", "testid"},
         R"(cmd.exe /d /v:OFF /s /c ""C:\R&D\vesk.cmd" setup testid")"},
        // Separators and command characters of cmd.exe stay inside quotes.
        {program,
         {"a&b", "a|b", "<in", "out>", "x^y", "(group)", "a,b", "a;b", "k=v", "two words", "tab\t",
          ""},
         R"(cmd.exe /d /v:OFF /s /c ""C:\R&D tools\vesk.cmd" "a&b" "a|b" "<in" "out>" "x^y" )"
         R"cmd("(group)" "a,b" "a;b" "k=v" "two words" ")cmd"
         "tab\t\" \"\"\""},
        // Backslashes stay single, except before the closing quote, where the program's
        // runtime would read them as escaping it.
        {program,
         {R"(C:\dir\)", R"(C:\my dir\)", R"(C:\my dir\\)", R"(\\server\share)"},
         R"(cmd.exe /d /v:OFF /s /c ""C:\R&D tools\vesk.cmd" C:\dir\ "C:\my dir\\" )"
         R"("C:\my dir\\\\" \\server\share")"},
        // Delayed expansion is off, so ! marks and non-ASCII letters pass as they are.
        {program,
         {"hi!", "J\xC3\xB6s\xC3\xA9"},
         R"(cmd.exe /d /v:OFF /s /c ""C:\R&D tools\vesk.cmd" hi! J)"
         "\xC3\xB6s\xC3\xA9\""},
        {program,
         {"ok", R"(x" & echo INJ & ")"},
         R"(cannot pass argument 2 [x" & echo INJ & "] to batch file C:\R&D tools\vesk.cmd: )"
         "a double quote cannot be passed to a batch file"},
        {program,
         {"50%"},
         R"(cannot pass argument 1 [50%] to batch file C:\R&D tools\vesk.cmd: )"
         "cmd.exe would expand the % sign"},
        {program,
         {"a", "%PATH%"},
         R"(cannot pass argument 2 [%PATH%] to batch file C:\R&D tools\vesk.cmd: )"
         "cmd.exe would expand the % sign"},
        {program,
         {"line\nfeed"},
         R"(cannot pass argument 1 [line\nfeed] to batch file C:\R&D tools\vesk.cmd: )"
         "a line break would end the batch file's command"},
        {program,
         {"a\rb"},
         R"(cannot pass argument 1 [a\rb] to batch file C:\R&D tools\vesk.cmd: )"
         "a line break would end the batch file's command"},
        {program,
         {std::string("nul\0", 4)},
         R"(cannot pass argument 1 [nul\x00] to batch file C:\R&D tools\vesk.cmd: )"
         "a control character cannot be passed to a batch file"},
        {R"(C:\100%\vesk.cmd)",
         {},
         R"(cannot run batch file C:\100%\vesk.cmd: cmd.exe would expand the % sign)"},
        {program,
         {std::string(8200, 'x')},
         R"(cannot run batch file C:\R&D tools\vesk.cmd: the command line is longer than )"
         "cmd.exe takes (8191 characters)"},
    };
    for (const BatchCase& c : cases) {
        std::string actual;
        try {
            actual = batch_command_line(c.program, c.arguments);
        } catch (const std::invalid_argument& error) {
            actual = error.what();
        }
        EXPECT_EQ(actual, c.expected)
            << "last argument: " << (c.arguments.empty() ? "" : c.arguments.back());
    }
}

}  // namespace
}  // namespace platform
