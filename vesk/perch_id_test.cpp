/*
 * Runs a table of ids through perch_id_problem and check_perch_id, and checks the full text of one
 * error. The table holds accepted ids first and then refused ones, grouped by the reason expected.
 * Both functions are called for each row, so the returned reason and the thrown Error cannot drift
 * apart.
 */
#include "vesk/perch_id.h"

#include <gtest/gtest.h>

#include "vesk/error.h"

namespace vesk {
namespace {

// One row of the table: the id, and the exact reason expected for it.
struct IdCase {
    std::string id;
    std::optional<std::string> problem;  // nullopt: accepted
};

// Every id that could reach outside the perch's own directory, or that a file system could
// read as a device or as another id, is refused on every system; ordinary names with dots,
// dashes, spaces and non-ASCII letters are not.
TEST(PerchId, RefusesWhatCouldEscapeTheStoreOrAliasAnotherId) {
    const std::string no_file_name = ", which a file name cannot hold";
    // The accepted rows include near misses of device names: "NULL", "CON-1", "COM10" and "xnul"
    // contain or resemble one, but the whole stem has to match. In the refused rows, "NUL .txt"
    // needs both the extension and the space before it dropped. The id with a nul is given its
    // length, 3, or it would be read as "a".
    const IdCase cases[] = {
        {"testbird", std::nullopt},
        {"testbird-w1", std::nullopt},
        {"a.b", std::nullopt},
        {".hidden", std::nullopt},
        {"two words", std::nullopt},
        {"\xc3\xa9t\xc3\xa9", std::nullopt},
        {"NULL", std::nullopt},
        {"CON-1", std::nullopt},
        {"COM10", std::nullopt},
        {"LPT", std::nullopt},
        {"xnul", std::nullopt},
        {"", "it is empty"},
        {".", "it names a directory, not a perch"},
        {"..", "it names a directory, not a perch"},
        {"a/b", "it holds a path separator"},
        {"/", "it holds a path separator"},
        {"a\\b", "it holds a path separator"},
        {std::string("a\0b", 3), "it holds a control character"},
        {"line\n", "it holds a control character"},
        {"del\x7f", "it holds a control character"},
        {"c:x", "it holds :" + no_file_name},
        {"a<b", "it holds <" + no_file_name},
        {"a>b", "it holds >" + no_file_name},
        {"say\"hi", "it holds \"" + no_file_name},
        {"a|b", "it holds |" + no_file_name},
        {"what?", "it holds ?" + no_file_name},
        {"*", "it holds *" + no_file_name},
        {"abc.", "it ends with a dot"},
        {"...", "it ends with a dot"},
        {"trail ", "it ends with a space"},
        {" ", "it ends with a space"},
        {"NUL", "it names the Windows device NUL"},
        {"nul", "it names the Windows device NUL"},
        {"Con", "it names the Windows device CON"},
        {"prn.txt", "it names the Windows device PRN"},
        {"aux.tar.gz", "it names the Windows device AUX"},
        {"NUL .txt", "it names the Windows device NUL"},
        {"com1", "it names the Windows device COM1"},
        {"COM9.log", "it names the Windows device COM9"},
        {"LPT1", "it names the Windows device LPT1"},
        {"lpt9.x", "it names the Windows device LPT9"},
        {"COM\xc2\xb9", "it names the Windows device COM\\xc2\\xb9"},
        {"conin$", "it names the Windows device CONIN$"},
    };
    for (const IdCase& c : cases) {
        // Names the failing row in the test output; printable keeps its control characters
        // readable.
        SCOPED_TRACE(printable(c.id));
        const auto problem = perch_id_problem(c.id);
        if (!c.problem) {
            EXPECT_FALSE(problem.has_value());
            EXPECT_NO_THROW(check_perch_id(c.id));
        } else {
            // value_or puts "accepted" in the failure text when an id that should be refused gets
            // through, instead of reading an empty optional.
            EXPECT_EQ(problem.value_or("accepted"), *c.problem);
            EXPECT_THROW(check_perch_id(c.id), Error);
        }
    }
}

// The tab is byte 9, so it appears as \x09, doubled backslash in the literal aside.
TEST(PerchId, ErrorQuotesTheIdWithControlCharactersEscaped) {
    try {
        check_perch_id("a\tb");
        // Without this the test would pass when nothing is thrown, since the expectations sit in
        // the handler.
        FAIL() << "accepted an id with a tab";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(),
                     "vesk: invalid perch id \"a\\x09b\": it holds a control character");
        // check_perch_id names no exit code, so this also fixes the one Error takes by default.
        EXPECT_EQ(error.exit_code(), 1);
    }
}

}  // namespace
}  // namespace vesk
