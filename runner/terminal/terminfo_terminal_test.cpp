/*
 * Checks the bytes a terminal sends for a colour and a reset, and which description the factory
 * picks. Terminals write into a recorder that joins everything sent, so an expected string also
 * proves the order of the sequences and that refused requests wrote nothing. Descriptions come
 * from three sources: built in memory, compiled into a scratch directory, and the ones installed
 * on the system.
 */
#include "runner/terminal/terminfo_terminal.h"

#include <gtest/gtest.h>

#include "runner/testing/terminfo_fixture.h"

namespace runner::format {
namespace {

using testing::CompiledTermInfo;
using testing::fake_env;
using testing::ScratchDir;

// The sink keeps a pointer to this object, so a Recorded must stay in place and outlive the
// terminal that writes to it.
struct Recorded {
    std::string bytes;
    TerminalSink sink() {
        return [this](std::string_view written) { bytes += written; };
    }
};

TermInfo description(int colors, std::map<std::string, std::string, std::less<>> strings) {
    TermInfo info;
    info.numbers.emplace("colors", colors);
    info.strings = std::move(strings);
    return info;
}

// Colours need both setaf and setab and a palette large enough; reset takes the first of
// sgr0, sgr, op.
TEST(TerminfoTerminal, ColourAndResetCapabilities) {
    struct Case {
        TermInfo info;
        Color color;
        bool colored;
        std::string expected;  // after set_foreground, then reset
    };
    // Each capability expands to its own marker, so the output names the one that was used; in
    // "<sgr:%p1%d>" the parameter that reset does not pass shows up as 0.
    const std::map<std::string, std::string, std::less<>> full = {{"setaf", "<fg%p1%d>"},
                                                                  {"setab", "<bg%p1%d>"},
                                                                  {"sgr0", "<sgr0>"},
                                                                  {"sgr", "<sgr:%p1%d>"},
                                                                  {"op", "<op>"}};
    // Works on a fresh copy, so one case's removals do not reach the next.
    auto without = [&](std::initializer_list<const char*> names) {
        auto strings = full;
        for (const char* name : names) {
            strings.erase(name);
        }
        return strings;
    };
    // The palette rows sit on both sides of the limit: with 3 colours, yellow (3) is refused and
    // green (2) is sent. The last row has no "colors" number at all, which refuses red even though
    // both colour strings are there.
    const Case cases[] = {
        {description(8, full), Color::cyan, true, "<fg6><sgr0>"},
        {description(8, without({"sgr0"})), Color::red, true, "<fg1><sgr:0>"},
        {description(8, without({"sgr0", "sgr"})), Color::red, true, "<fg1><op>"},
        {description(8, without({"sgr0", "sgr", "op"})), Color::red, true, "<fg1>"},
        {description(8, without({"setab"})), Color::red, false, "<sgr0>"},
        {description(8, without({"setaf"})), Color::red, false, "<sgr0>"},
        {description(3, full), Color::yellow, false, "<sgr0>"},
        {description(3, full), Color::green, true, "<fg2><sgr0>"},
        {TermInfo{{}, {}, {}, full}, Color::red, false, "<sgr0>"},
    };
    for (const Case& c : cases) {
        Recorded out;
        TerminfoTerminal terminal(c.info, out.sink());
        EXPECT_EQ(terminal.set_foreground(c.color), c.colored);
        // The result is not checked, because the row without sgr0, sgr and op makes reset return
        // false; the bytes show that nothing was added.
        terminal.reset();
        EXPECT_EQ(out.bytes, c.expected);
    }
}

// The two sources use different resets, "\x1b[m" in the compiled file and "\x1b[0m" in the
// built-in description, so the recorded bytes tell which one was chosen.
TEST(TerminfoTerminal, FactoryPrefersTheDatabaseThenMintty) {
    const ScratchDir dir;
    CompiledTermInfo compiled;
    // The table has to reach the colors index before it can be set; -1 marks the other numbers as
    // absent.
    compiled.numbers.assign(14, -1);
    compiled.numbers[CompiledTermInfo::colors] = 8;
    compiled.strings = {{CompiledTermInfo::sgr0, "\x1b[m"},
                        {CompiledTermInfo::setaf, "\x1b[3%p1%dm"},
                        {CompiledTermInfo::setab, "\x1b[4%p1%dm"}};
    dir.write("d/db-term", compiled.bytes());
    dir.write("b/broken-term", "garbage");
    const std::string root = dir.path().string();

    struct Case {
        std::map<std::string, std::string, std::less<>> env;
        std::optional<std::string> expected;  // red, then reset; nullopt: no terminal
    };
    // The broken-term row gives no terminal even under mintty, since a file that is found but
    // unreadable does not fall back to the built-in description.
    const Case cases[] = {
        {{{"TERM", "db-term"}, {"MSYSCON", "mintty.exe"}}, "\x1b[31m\x1b[m"},
        {{{"TERM", "xterm"}, {"MSYSCON", "mintty.exe"}}, "\x1b[31m\x1b[0m"},
        {{{"MSYSCON", "mintty.exe"}}, "\x1b[31m\x1b[0m"},
        {{{"TERM", "xterm"}, {"MSYSCON", "sh.exe"}}, std::nullopt},
        {{{"TERM", "broken-term"}, {"MSYSCON", "mintty.exe"}}, std::nullopt},
        {{}, std::nullopt},
    };
    // Taken by value because the search path is added to the case's environment. Naming only the
    // scratch root there keeps the system directories out, so "xterm" stays unknown even on a
    // machine that ships it.
    for (Case c : cases) {
        c.env.emplace("TERMINFO_DIRS", root);
        Recorded out;
        const std::unique_ptr<Terminal> terminal =
            make_terminfo_terminal(fake_env(c.env), out.sink());
        ASSERT_EQ(terminal != nullptr, c.expected.has_value());
        if (terminal) {
            EXPECT_TRUE(terminal->set_foreground(Color::red));
            EXPECT_TRUE(terminal->reset());
            EXPECT_EQ(out.bytes, *c.expected);
        }
    }
}

// Descriptions that the system ships, read through the whole chain; xterm-color's has no named
// capabilities and ends at an odd offset.
TEST(TerminfoTerminal, SystemDescriptions) {
    struct Case {
        const char* name;
        int colors;
        std::string reset;
    };
    const Case cases[] = {
        {"xterm-256color", 256, "\x1b(B\x1b[m"},
        {"xterm-color", 8, "\x1b[m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::filesystem::path> path;
        for (const char* dir : {"/usr/share/terminfo/x/", "/lib/terminfo/x/"}) {
            if (std::filesystem::exists(dir + std::string(c.name))) {
                path = dir + std::string(c.name);
                break;
            }
        }
        // The skip leaves the whole test, so when the first description is missing the second is
        // not tried either.
        if (!path) {
            GTEST_SKIP() << "no " << c.name << " description on this system";
        }
        const TermInfo info = read_terminfo(*path);
        EXPECT_EQ(info.number("colors"), c.colors);
        Recorded out;
        TerminfoTerminal terminal(info, out.sink());
        EXPECT_TRUE(terminal.set_foreground(Color::green));
        EXPECT_EQ(out.bytes, "\x1b[32m");
        // Dropping the colour sequence lets the next comparison cover the reset alone.
        out.bytes.clear();
        EXPECT_TRUE(terminal.reset());
        EXPECT_EQ(out.bytes, c.reset);
    }
}

}  // namespace
}  // namespace runner::format
