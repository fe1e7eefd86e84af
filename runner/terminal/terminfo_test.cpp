/*
 * Checks the reader of compiled terminal descriptions and the search that locates them. The
 * parsing tests build a description in memory, serialise it and compare what comes back, or damage
 * single bytes and lengths and expect TermInfoError. The search tests pass a fake environment, so
 * the directory lists do not depend on the machine, and use scratch directories where real files
 * are needed.
 */
#include "runner/terminal/terminfo.h"

#include <gtest/gtest.h>

#include "runner/testing/terminfo_fixture.h"

namespace runner::format {
namespace {

using testing::CompiledTermInfo;
using testing::fake_env;
using testing::ScratchDir;

// One description in either number width, holding present, absent and empty values, so that a
// single round trip covers them all.
CompiledTermInfo sample(bool wide_numbers) {
    CompiledTermInfo compiled;
    compiled.wide_numbers = wide_numbers;
    compiled.booleans = {1, 0, 1};  // odd count: padding before the numbers
    compiled.numbers.assign(15, -1);
    compiled.numbers[0] = 80;
    // 0x1000000 needs more than 16 bits, so it survives only if the wide format is really read as
    // wide; 256 fits the narrow one. The named number XN does the same with 70000 and 7.
    compiled.numbers[CompiledTermInfo::colors] = wide_numbers ? 0x1000000 : 256;
    compiled.strings = {{CompiledTermInfo::sgr0, "\x1b[m"},
                        {CompiledTermInfo::setaf, "\x1b[3%p1%dm"},
                        {CompiledTermInfo::setab, "\x1b[4%p1%dm"}};
    // XA (-1) and XQ (no value) are absent, while XE is present with an empty string; the reader
    // has to keep these apart.
    compiled.extended = CompiledTermInfo::Extended{
        {{"AX", true}, {"XB", false}, {"XC", true}},
        {{"XN", wide_numbers ? 70000 : 7}, {"XA", -1}},
        {{"XM", "\x1b[?1000%?%p1%th%el%;"}, {"XQ", std::nullopt}, {"XE", ""}}};
    return compiled;
}

// Both number widths, with the named capabilities after the standard ones.
TEST(Terminfo, ReadsBothNumberFormatsAndNamedCapabilities) {
    for (const bool wide : {false, true}) {
        const TermInfo info = parse_terminfo(sample(wide).bytes());
        EXPECT_EQ(info.names, (std::vector<std::string>{"test-term", "test terminal"}));
        EXPECT_EQ(info.number("colors"), wide ? 0x1000000 : 256);
        // A number stored as -1 reads as missing, not as the value -1.
        EXPECT_EQ(info.number("pairs"), std::nullopt);
        ASSERT_NE(info.string("setaf"), nullptr);
        EXPECT_EQ(*info.string("setaf"), "\x1b[3%p1%dm");
        EXPECT_EQ(*info.string("sgr0"), "\x1b[m");
        EXPECT_EQ(info.string("sgr"), nullptr);
        // Named flags that are false stay in the map, unlike absent numbers and strings.
        EXPECT_EQ(info.booleans, (std::map<std::string, bool, std::less<>>{
                                     {"AX", true}, {"XB", false}, {"XC", true}}));
        EXPECT_EQ(info.number("XN"), wide ? 70000 : 7);
        EXPECT_EQ(info.number("XA"), std::nullopt);
        EXPECT_EQ(*info.string("XM"), "\x1b[?1000%?%p1%th%el%;");
        EXPECT_EQ(info.string("XQ"), nullptr);
        EXPECT_EQ(*info.string("XE"), "");
    }
}

// The string table may end at an odd offset; a padding byte follows only when a section of
// named capabilities comes after it.
TEST(Terminfo, ReadsOddAndEvenTableEndsWithAndWithoutNamedSection) {
    for (const bool wide : {false, true}) {
        for (const bool named_section : {false, true}) {
            // The two strings differ by one byte, 3 against 4, which moves the end of the string
            // table from one parity to the other whatever comes before it.
            for (const std::string sgr0 : {"\x1b[m", "\x1b[0m"}) {
                CompiledTermInfo compiled;
                compiled.wide_numbers = wide;
                compiled.numbers.assign(14, -1);
                compiled.numbers[CompiledTermInfo::colors] = 8;
                compiled.strings = {{CompiledTermInfo::sgr0, sgr0}};
                if (named_section) {
                    compiled.extended = CompiledTermInfo::Extended{{}, {}, {{"XM", "m"}}};
                }
                const std::string bytes = compiled.bytes();
                SCOPED_TRACE(::testing::Message()
                             << "wide " << wide << ", named section " << named_section << ", "
                             << bytes.size() << " bytes");

                const TermInfo info = parse_terminfo(bytes);
                EXPECT_EQ(info.number("colors"), 8);
                // The whole map is compared, so a misplaced padding byte that produced an extra or
                // shifted entry would show.
                EXPECT_EQ(info.strings,
                          (named_section ? decltype(info.strings){{"sgr0", sgr0}, {"XM", "m"}}
                                         : decltype(info.strings){{"sgr0", sgr0}}));
            }
        }
    }
}

TEST(Terminfo, RejectsMalformedDescriptions) {
    const std::string valid = sample(false).bytes();
    std::string bad_magic = valid;
    bad_magic[0] = '\x1b';

    CompiledTermInfo no_terminator;
    no_terminator.strings = {{0, "x"}};
    std::string unterminated = no_terminator.bytes();
    // Without named capabilities the file ends with the terminator of "x"; overwriting that byte
    // leaves the string running to the end of the data.
    unterminated.back() = 'y';

    CompiledTermInfo bad_offset;
    bad_offset.strings = {{0, "x"}};
    std::string outside = bad_offset.bytes();
    // The last four bytes are the two-byte offset, then "x" and its terminator, so size - 4 is the
    // offset's low byte.
    outside[outside.size() - 4] = 9;  // the one offset, past the two-byte table

    // The cuts fall inside the header, right after its twelve bytes, further into the body, and
    // one byte before the end, so each stage has to check the length itself.
    const std::string cases[] = {
        "",
        bad_magic,
        valid.substr(0, 5),
        valid.substr(0, 12),
        valid.substr(0, 40),
        valid.substr(0, valid.size() - 1),
        unterminated,
        outside,
    };
    for (const std::string& bytes : cases) {
        EXPECT_THROW(parse_terminfo(bytes), TermInfoError) << bytes.size() << " bytes";
    }
}

TEST(Terminfo, SearchDirectories) {
    struct Case {
        std::map<std::string, std::string, std::less<>> env;
        std::vector<std::filesystem::path> expected;
    };
    const std::vector<std::filesystem::path> system = {
        "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"};
    // Puts the given directories in front of the system list, which ends the search when
    // TERMINFO_DIRS is unset.
    auto with = [&](std::vector<std::filesystem::path> first) {
        first.insert(first.end(), system.begin(), system.end());
        return first;
    };
    // TERMINFO comes first in each case that sets it. TERMINFO_DIRS replaces both the home
    // directory and the system list, and an empty entry in it means /usr/share/terminfo: "/a::/b"
    // gives /a, /usr/share/terminfo, /b. A set but empty variable counts as one such entry, and so
    // does a trailing colon.
    const Case cases[] = {
        {{}, system},
        {{{"HOME", "/h"}}, with({"/h/.terminfo"})},
        {{{"TERMINFO", "/t"}, {"HOME", "/h"}}, with({"/t", "/h/.terminfo"})},
        {{{"TERMINFO_DIRS", "/a::/b"}, {"HOME", "/h"}}, {"/a", "/usr/share/terminfo", "/b"}},
        {{{"TERMINFO", "/t"}, {"TERMINFO_DIRS", ""}}, {"/t", "/usr/share/terminfo"}},
        {{{"TERMINFO_DIRS", "/a:"}}, {"/a", "/usr/share/terminfo"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminfo_search_dirs(fake_env(c.env)), c.expected);
    }
}

// Directories are searched in order; inside one, the first-character directory comes before
// the hex one.
TEST(Terminfo, FindsTheFirstFileInSearchOrder) {
    struct Case {
        std::vector<std::string> files;
        const char* expected;
    };
    // For "xt" the candidates are x/xt and 78/xt, 0x78 being the code of 'x'. Directory order
    // outranks this choice: first/78/xt wins over one/x/xt. In the last row 58 is the code of 'X',
    // so nothing matches.
    const Case cases[] = {
        {{"two/x/xt"}, "two/x/xt"},
        {{"two/78/xt"}, "two/78/xt"},
        {{"one/78/xt", "two/x/xt"}, "one/78/xt"},
        {{"one/78/xt", "one/x/xt"}, "one/x/xt"},
        {{"first/78/xt", "one/x/xt"}, "first/78/xt"},
        {{"one/x/other", "one/58/xt"}, nullptr},
    };
    for (const Case& c : cases) {
        const ScratchDir dir;
        for (const std::string& file : c.files) {
            // Empty files are enough, because the search does not read what it finds.
            dir.write(file, "");
        }
        const std::string root = dir.path().string();
        const auto env = fake_env(
            {{"TERMINFO", root + "/first"}, {"TERMINFO_DIRS", root + "/one:" + root + "/two"}});
        const std::optional<std::filesystem::path> found = find_terminfo("xt", env);
        if (c.expected == nullptr) {
            EXPECT_EQ(found, std::nullopt);
        } else {
            EXPECT_EQ(found, dir.path() / c.expected);
        }
    }
    // An empty name has no first character to choose a subdirectory by, so it finds nothing.
    EXPECT_EQ(find_terminfo("", fake_env({})), std::nullopt);
}

// The parser's message is prefixed with the file's path, and a file that cannot be opened raises
// the same error type as a malformed one, so callers need one handler.
TEST(Terminfo, ReadFileErrorsNameThePath) {
    const ScratchDir dir;
    const std::filesystem::path file = dir.write("x/xt", "not a description");
    try {
        read_terminfo(file);
        FAIL() << "no error";
    } catch (const TermInfoError& error) {
        EXPECT_EQ(std::string(error.what()),
                  file.string() + ": not a compiled terminal description (bad magic number)");
    }
    EXPECT_THROW(read_terminfo(dir.path() / "missing"), TermInfoError);
}

}  // namespace
}  // namespace runner::format
