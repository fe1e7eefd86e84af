#include "vesk/perch_id.h"

#include <gtest/gtest.h>

#include "vesk/error.h"

namespace vesk {
namespace {

struct IdCase {
    std::string id;
    const char* problem;  // nullptr: accepted
};

// Every id that could reach outside the perch's own directory, or confuse a file system, is
// refused; ordinary names with dots, dashes and non-ASCII letters are not.
TEST(PerchId, RefusesWhatCouldEscapeTheStore) {
    const IdCase cases[] = {
        {"testbird", nullptr},
        {"testbird-w1", nullptr},
        {"a.b", nullptr},
        {"...", nullptr},
        {"\xc3\xa9t\xc3\xa9", nullptr},
        {"", "it is empty"},
        {".", "it names a directory, not a perch"},
        {"..", "it names a directory, not a perch"},
        {"a/b", "it holds a path separator"},
        {"/", "it holds a path separator"},
        {"a\\b", "it holds a path separator"},
        {"c:x", "it holds a colon"},
        {std::string("a\0b", 3), "it holds a control character"},
        {"line\n", "it holds a control character"},
        {"del\x7f", "it holds a control character"},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(printable(c.id));
        const auto problem = perch_id_problem(c.id);
        if (c.problem == nullptr) {
            EXPECT_FALSE(problem.has_value());
            EXPECT_NO_THROW(check_perch_id(c.id));
        } else {
            EXPECT_EQ(problem.value_or("accepted"), c.problem);
            EXPECT_THROW(check_perch_id(c.id), Error);
        }
    }
}

TEST(PerchId, ErrorQuotesTheIdWithControlCharactersEscaped) {
    try {
        check_perch_id("a\tb");
        FAIL() << "accepted an id with a tab";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(),
                     "vesk: invalid perch id \"a\\x09b\": it holds a control character");
        EXPECT_EQ(error.exit_code(), 1);
    }
}

}  // namespace
}  // namespace vesk
