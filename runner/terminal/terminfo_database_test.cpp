// The reader against the system's own terminal database: every compiled description parses, and
// the capabilities colour depends on agree with what the system's decompiler, infocmp, prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/process.h"
#include "runner/terminal/terminfo.h"
#include "runner/terminal/terminfo_params.h"

namespace runner::format {
namespace {

// Fixed places instead of terminfo_search_dirs, so the environment of whoever runs the tests does
// not change what is checked.
constexpr std::array k_database_dirs{"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
// The order here is also the order in the summaries. Both sides of the comparison go through this
// list, so a name added here is compared without further changes.
constexpr std::array k_compared_strings{"setaf", "setab", "sgr0", "sgr", "op"};

// `dir` is kept beside the full path because infocmp is given the database directory and the
// terminal name separately, while the reader takes the file itself.
struct Description {
    std::filesystem::path dir;
    std::filesystem::path file;
};

// Every compiled description under the database directories that exist here; symbolic links,
// aliases of a file that is listed anyway, are left out.
std::vector<Description> database_descriptions() {
    std::vector<Description> found;
    for (const char* dir : k_database_dirs) {
        std::error_code error;
        // With an error code, a directory that is missing or cannot be examined is passed over
        // instead of ending the test with an exception.
        if (!std::filesystem::is_directory(dir, error)) {
            continue;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            // Descriptions live one level down, under a directory named for their first letter.
            if (!entry.is_symlink() && entry.is_regular_file() &&
                entry.path().parent_path().parent_path() == dir) {
                found.push_back({dir, entry.path()});
            }
        }
    }
    return found;
}

// The bytes an infocmp string value stands for: \E, ^X, \s, octal and the other escapes.
std::string decode_infocmp_string(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A caret or backslash that ends the text has nothing to act on and falls through to the
        // last branch, which keeps it as it is.
        if (c == '^' && i + 1 < text.size()) {
            const char control = text[++i];
            // The mask keeps the low five bits: 'O' is 0x4F, so ^O becomes 0x0F. '?' needs its own
            // case, since the mask would give 0x1F instead of DEL.
            bytes += control == '?' ? '\x7f' : static_cast<char>(control & 037);
        } else if (c == '\\' && i + 1 < text.size()) {
            const char escape = text[++i];
            if (escape >= '0' && escape <= '7') {
                int value = escape - '0';
                // At most three octal digits belong to one escape. In \0012 the digits 001 make
                // byte 1 and the 2 stays an ordinary character; reading on would swallow it.
                for (int digits = 1;
                     digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7';
                     ++digits) {
                    value = value * 8 + (text[++i] - '0');
                }
                // A compiled string cannot hold NUL; \0 stands for byte 0200.
                bytes += static_cast<char>(value == 0 ? 0200 : value);
                continue;
            }
            static const std::map<char, char> k_escapes{
                {'E', '\x1b'}, {'e', '\x1b'}, {'n', '\n'}, {'l', '\n'}, {'r', '\r'},
                {'t', '\t'},   {'b', '\b'},   {'f', '\f'}, {'s', ' '},  {'a', '\a'}};
            const auto known = k_escapes.find(escape);
            bytes += known == k_escapes.end() ? escape : known->second;
        } else {
            bytes += c;
        }
    }
    return bytes;
}

// The colour capabilities among `strings`, with `colors`, as text to compare whole.
std::string summary(std::optional<int> colors,
                    const std::map<std::string, std::string, std::less<>>& strings) {
    std::ostringstream out;
    // A missing capability is written as "absent", so it cannot be confused with one that is
    // present with an empty value, which leaves nothing after the equals sign.
    out << "colors=" << (colors ? std::to_string(*colors) : "absent");
    for (const char* name : k_compared_strings) {
        const auto found = strings.find(name);
        out << ' ' << name << '=';
        if (found == strings.end()) {
            out << "absent";
            continue;
        }
        // Taken as unsigned, so bytes from 0x80 up stay positive in the range test and as indexes
        // into k_hex.
        for (const unsigned char byte : found->second) {
            // The backslash is escaped along with the unprintable bytes; otherwise the four
            // literal characters \x1b would look the same as one ESC byte.
            if (byte < 0x20 || byte >= 0x7f || byte == '\\') {
                static constexpr char k_hex[] = "0123456789abcdef";
                out << "\\x" << k_hex[byte >> 4] << k_hex[byte & 0xf];
            } else {
                out << byte;
            }
        }
    }
    return out.str();
}

std::string summary(const TermInfo& info) {
    std::map<std::string, std::string, std::less<>> strings;
    for (const char* name : k_compared_strings) {
        // Null means absent, and such a name is left out of the map so that the other overload
        // prints it as absent.
        if (const std::string* value = info.string(name)) {
            strings.emplace(name, *value);
        }
    }
    return summary(info.number("colors"), strings);
}

// The summary of infocmp's one-capability-per-line listing ("\tcolors#0x100,", "\tsgr0=\E[m,").
std::string summary_of_listing(std::string_view listing) {
    std::optional<int> colors;
    std::map<std::string, std::string, std::less<>> strings;
    std::istringstream lines{std::string(listing)};
    for (std::string line; std::getline(lines, line);) {
        // Capability lines start with a tab and end with a comma. The test drops the heading and
        // the line of terminal names, and the minimum length leaves at least one character between
        // the two.
        if (line.size() < 3 || line.front() != '\t' || line.back() != ',') {
            continue;
        }
        // Removes the tab and the final comma: "\tcolors#0x100," becomes "colors#0x100", whose
        // digits start at index 7.
        const std::string_view capability = std::string_view(line).substr(1, line.size() - 2);
        if (capability.starts_with("colors#")) {
            std::string_view digits = capability.substr(7);
            int base = 10;
            // std::from_chars does not accept a 0x prefix, so it is removed and the base set by
            // hand: 0x100 gives 256, while a plain 8 is read as decimal.
            if (digits.starts_with("0x")) {
                digits.remove_prefix(2);
                base = 16;
            }
            int value = 0;
            const auto parsed =
                std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
            // The end pointer is checked too, because from_chars stops without an error at the
            // first character it cannot use and would accept "8x" as 8.
            if (parsed.ec != std::errc{} || parsed.ptr != digits.data() + digits.size()) {
                ADD_FAILURE() << "unreadable number in infocmp's listing: " << line;
            }
            colors = value;
            continue;
        }
        // The first equals sign ends the name; later ones belong to the value, where %= is an
        // operator. Capabilities with no equals sign, such as booleans, are ignored.
        const std::size_t equals = capability.find('=');
        if (equals != std::string_view::npos) {
            strings.emplace(std::string(capability.substr(0, equals)),
                            decode_infocmp_string(capability.substr(equals + 1)));
        }
    }
    return summary(colors, strings);
}

// infocmp's listing of the description at `file`; nullopt when infocmp cannot be started.
std::optional<std::string> infocmp_listing(const Description& description) {
    platform::Command command("infocmp");
    // One capability per line is what summary_of_listing relies on. Naming the directory ties
    // infocmp to the database being checked, since the same terminal name may exist in several.
    command.arg("-1").arg("-x").arg("-A").arg(description.dir.string());
    command.arg(description.file.filename().string());
    platform::Output output;
    try {
        output = platform::run(command, std::nullopt, std::chrono::seconds(30));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    // These checks do not stop the function: after a failure the output is still returned and
    // compared, so one bad description does not hide the results of the others.
    EXPECT_EQ(output.exit_code, 0) << description.file << ": " << output.stderr_bytes;
    // The listing names the file it came from; it must be the one read here.
    EXPECT_NE(output.stdout_bytes.find("from file: " + description.file.string() + "\n"),
              std::string::npos)
        << output.stdout_bytes;
    return output.stdout_bytes;
}

TEST(TerminfoDatabase, DecodesInfocmpStrings) {
    struct Case {
        const char* listed;
        std::string bytes;
    };
    // The cases cover each kind of escape, the three-digit limit on octal, the 0200 that replaces
    // \0, and a conditional whose only escape is the comma inside a character constant.
    const Case cases[] = {
        {R"(\E[3%p1%dm)", "\x1b[3%p1%dm"},
        {R"(\e(B^O^?)", "\x1b(B\x0f\x7f"},
        {R"(\s\,\^\\\:)", " ,^\\:"},
        {R"(\n\l\r\t\b\f)", "\n\n\r\t\b\f"},
        {R"(\177\0\0012)",
         "\x7f\x80\x01"
         "2"},
        {"%?%p1%{8}%<%t3%p1%d%e%p1%'\\,'%;", "%?%p1%{8}%<%t3%p1%d%e%p1%','%;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_infocmp_string(c.listed), c.bytes) << c.listed;
    }
}

TEST(TerminfoDatabase, EveryDescriptionParses) {
    const std::vector<Description> descriptions = database_descriptions();
    if (descriptions.empty()) {
        GTEST_SKIP() << "no terminal database in /etc/terminfo, /lib/terminfo or "
                        "/usr/share/terminfo";
    }
    for (const Description& description : descriptions) {
        try {
            // A TermInfoError is caught for each file, so a single broken description is reported
            // and the loop carries on with the rest.
            const TermInfo info = read_terminfo(description.file);
            // Every basic colour a description offers can be set.
            if (const std::string* setaf = info.string("setaf")) {
                // At most the first eight colours are tried, and none when the description gives
                // no number of colours. A terminal with 256 runs 0 to 7, one with 2 runs 0 and 1.
                for (int color = 0; color < std::min(info.number("colors").value_or(0), 8);
                     ++color) {
                    const std::array<Param, 1> params{color};
                    EXPECT_NO_THROW(expand_params(*setaf, params))
                        << description.file << " colour " << color;
                }
            }
        } catch (const TermInfoError& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

TEST(TerminfoDatabase, ColourCapabilitiesAgreeWithInfocmp) {
    const std::vector<Description> descriptions = database_descriptions();
    if (descriptions.empty()) {
        GTEST_SKIP() << "no terminal database in /etc/terminfo, /lib/terminfo or "
                        "/usr/share/terminfo";
    }
    for (const Description& description : descriptions) {
        const std::optional<std::string> listing = infocmp_listing(description);
        if (!listing) {
            // Leaves the whole test, not just this description: without infocmp there is nothing
            // to compare any of them with.
            GTEST_SKIP() << "infocmp (package ncurses-bin) cannot be started";
        }
        try {
            // Both sides are reduced to the same form of text, so one comparison covers the colour
            // count and the strings, and a mismatch prints both in full.
            EXPECT_EQ(summary(read_terminfo(description.file)), summary_of_listing(*listing))
                << description.file;
        } catch (const TermInfoError& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

}  // namespace
}  // namespace runner::format
