// The catalogue in tests/native_vesk.cpp is data written by hand: these tests keep its order and
// its positions true to the source, so an edit that moves a case cannot leave the table behind.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runner/testing/text_pattern.h"

namespace {

// One integration_test(...) entry as its source text spells it. The quoted name and the function
// inside test_entry<&...> are kept apart so that a test can compare them.
struct Row {
    std::string name;
    unsigned line;
    unsigned start_col;
    unsigned end_col;
    std::string entry;
};

// Where a name stands, in the catalogue's terms: lines and columns count from 1, and end_col is
// one past the last character.
struct Definition {
    unsigned line;
    unsigned start_col;
    unsigned end_col;
};

std::vector<std::string> source_lines() {
    std::ifstream file(NATIVE_VESK_SOURCE);
    // ASSERT_TRUE would not compile in a function that returns a value. An unreadable file gives
    // no lines, but the failure is already recorded, even for a test that then has no rows to loop
    // over.
    EXPECT_TRUE(file) << "cannot read " << NATIVE_VESK_SOURCE;
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<Row> catalogue_rows(const std::vector<std::string>& lines) {
    // The pattern takes a whole entry on one line, trailing comma included. An entry wrapped over
    // two lines is skipped without a word here and shows up only as a wrong count in the first
    // test.
    static const runner::testing::TextPattern row(
        R"re(^\s*integration_test\("(\w+)",\s*(\d+),\s*(\d+),\s*(\d+),\s*&runner::test_entry<&(\w+)>\),$)re");
    std::vector<Row> rows;
    for (const std::string& line : lines) {
        if (const auto match = row.match(line)) {
            // Element 0 is the whole match, so the five groups start at 1.
            const std::vector<std::string>& m = *match;
            rows.push_back(Row{m[1], static_cast<unsigned>(std::stoul(m[2])),
                               static_cast<unsigned>(std::stoul(m[3])),
                               static_cast<unsigned>(std::stoul(m[4])), m[5]});
        }
    }
    return rows;
}

// Every function definition opening on its own line as `void name() {`, by name.
std::multimap<std::string, Definition> definitions(const std::vector<std::string>& lines) {
    // The closing " {" leaves out the forward declarations `void name();`, which would otherwise
    // make every case count twice. Helpers of the same shape are collected too, harmlessly, since
    // the tests look up cases by name.
    static const runner::testing::TextPattern definition(R"re(^void (\w+)\(\) \{$)re");
    // The name starts right after "void ", in column 6.
    constexpr unsigned name_column = 6;
    // A multimap keeps a second definition of the same name, so that count() can report it.
    std::multimap<std::string, Definition> found;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (const auto match = definition.match(lines[index])) {
            const std::string& name = (*match)[1];
            // The index counts from 0, the catalogue's lines from 1. A name of 14 characters such
            // as native_deliver spans columns 6 to 20.
            found.emplace(name, Definition{static_cast<unsigned>(index) + 1, name_column,
                                           name_column + static_cast<unsigned>(name.size())});
        }
    }
    return found;
}

class Catalogue : public testing::Test {
  protected:
    // Members are initialised in the order of declaration, so lines_ must stay above rows_, which
    // is built from it.
    const std::vector<std::string> lines_ = source_lines();
    const std::vector<Row> rows_ = catalogue_rows(lines_);
};

TEST_F(Catalogue, HoldsTheTwentyTwoCasesInAscendingByteOrder) {
    ASSERT_EQ(rows_.size(), 22u);
    for (std::size_t index = 1; index < rows_.size(); ++index) {
        // Strictly ascending neighbours order the whole table and rule out duplicates. In byte
        // order '_' sorts before 'o', so native_deliver_with_both_args_backward_compat comes
        // before native_deliver_without_from_arg_resolution_error.
        EXPECT_LT(rows_[index - 1].name, rows_[index].name)
            << "entry " << index << " is out of byte order";
    }
    for (const Row& row : rows_) {
        EXPECT_EQ(row.entry, row.name) << "the entry of " << row.name << " runs another case";
    }
}

TEST_F(Catalogue, PositionsNameTheDefinitions) {
    const auto defined = definitions(lines_);
    for (const Row& row : rows_) {
        // ASSERT leaves the test here for a missing name, because the result of find is
        // dereferenced next.
        ASSERT_EQ(defined.count(row.name), 1u) << row.name << " must be defined exactly once";
        const Definition& definition = defined.find(row.name)->second;
        EXPECT_EQ(row.line, definition.line) << row.name;
        EXPECT_EQ(row.start_col, definition.start_col) << row.name;
        EXPECT_EQ(row.end_col, definition.end_col) << row.name;
    }
}

// The file keeps the cases grouped by feature, in this order.
TEST_F(Catalogue, DefinesTheCasesInSourceOrder) {
    // Kept by hand: the loop below checks only the names listed, so a new or moved case needs its
    // place here as well.
    const std::vector<std::string> source_order = {
        "native_list_empty",
        "native_setup",
        "native_stop_nonexistent",
        "native_stop_all",
        "native_cleanup_session_empty",
        "native_session_resume_empty",
        "native_deliver",
        "native_deliver_no_target",
        "native_reply",
        "native_session_resume_skip_worker",
        "native_poll_and_deliver",
        "deferred_send_does_not_wake_idle_poll",
        "native_spool_fallback",
        "native_deliver_without_from_arg_resolution_error",
        "native_deliver_with_both_args_backward_compat",
        "native_reply_without_my_id_resolution_error",
        "native_send_without_from_resolution_error",
        "native_reboot_without_id_resolution_error",
        "native_live_commune_without_self_id_resolution_error",
        "native_live_commune_with_explicit_id",
        "native_live_psyche_download_without_self_id_resolution_error",
        "native_live_signoff_with_true_as_first_arg",
    };
    const auto defined = definitions(lines_);
    // Lines count from 1, so 0 lets the first case pass.
    unsigned previous = 0;
    for (const std::string& name : source_order) {
        const auto found = defined.find(name);
        ASSERT_NE(found, defined.end()) << name << " is not defined";
        // Only the order counts: lines must rise, with any distance and other functions between
        // them.
        EXPECT_GT(found->second.line, previous) << name << " is out of source order";
        previous = found->second.line;
    }
}

}  // namespace
