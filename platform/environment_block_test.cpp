#include "platform/environment_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using namespace std::string_literals;
using Entries = std::vector<std::wstring>;

const Entries inherited = {L"=C:=C:\\work", L"Path=C:\\bin", L"home=C:\\old", L"TEMP=C:\\tmp"};

struct ChangeCase {
    const char* what;
    std::vector<WideEnvChange> changes;
    Entries expected;
};

// Names that differ only in case are one variable; a later change wins over an earlier one.
TEST(ApplyEnvironmentChanges, NamesCompareWithoutRegardToCase) {
    const ChangeCase cases[] = {
        {"no change", {}, inherited},
        {"set replaces the entry of another spelling",
         {{L"HOME", L"C:\\home"}},
         {L"=C:=C:\\work", L"Path=C:\\bin", L"TEMP=C:\\tmp", L"HOME=C:\\home"}},
        {"remove takes any spelling",
         {{L"PATH", std::nullopt}},
         {L"=C:=C:\\work", L"home=C:\\old", L"TEMP=C:\\tmp"}},
        {"remove of an unset name", {{L"NOPE", std::nullopt}}, inherited},
        {"set then remove", {{L"Kvr_Home", L"x"}, {L"KVR_HOME", std::nullopt}}, inherited},
        {"remove then set",
         {{L"temp", std::nullopt}, {L"Temp", L"D:\\t"}},
         {L"=C:=C:\\work", L"Path=C:\\bin", L"home=C:\\old", L"Temp=D:\\t"}},
        {"two spellings set in turn",
         {{L"HOME", L"a"}, {L"UserProfile", L"b"}, {L"Home", L"c"}},
         {L"=C:=C:\\work", L"Path=C:\\bin", L"TEMP=C:\\tmp", L"UserProfile=b", L"Home=c"}},
        {"empty value is set, not removed",
         {{L"VESK_SESSION_ID", L""}},
         {L"=C:=C:\\work", L"Path=C:\\bin", L"home=C:\\old", L"TEMP=C:\\tmp", L"VESK_SESSION_ID="}},
        // A drive entry's name includes its leading '=': "C:" alone names nothing.
        {"hidden drive entry kept", {{L"C:", std::nullopt}}, inherited},
        // Only ASCII letters fold: these are different names.
        {"non-ASCII letters compared exactly",
         {{L"\u00e9T\u00e9", L"1"}, {L"\u00c9T\u00c9", std::nullopt}},
         {L"=C:=C:\\work", L"Path=C:\\bin", L"home=C:\\old", L"TEMP=C:\\tmp", L"\u00e9T\u00e9=1"}},
    };
    for (const ChangeCase& c : cases) {
        EXPECT_EQ(apply_environment_changes(inherited, c.changes), c.expected) << c.what;
    }
}

TEST(ValidEnvironmentChange, RefusesWhatABlockCannotHold) {
    EXPECT_TRUE(valid_environment_change({L"NAME", L"va=lue"}));
    EXPECT_TRUE(valid_environment_change({L"NAME", std::nullopt}));
    EXPECT_FALSE(valid_environment_change({L"", L"x"}));
    EXPECT_FALSE(valid_environment_change({L"A=B", L"x"}));
    EXPECT_FALSE(valid_environment_change({L"A\0B"s, L"x"}));
    EXPECT_FALSE(valid_environment_change({L"A", L"x\0y"s}));
}

// Sorted by name as Windows sorts its own blocks (case folded, '=' entries first), each entry
// NUL-terminated, then the empty string that ends the block.
TEST(EnvironmentBlock, SortedByFoldedNameAndDoublyTerminated) {
    const std::wstring expected = L"=C:=C:\\work\0ab=2\0a_b=3\0Path=C:\\bin\0path2=x\0\0"s;
    EXPECT_EQ(environment_block({L"path2=x", L"ab=2", L"Path=C:\\bin", L"=C:=C:\\work", L"a_b=3"}),
              expected);
    EXPECT_EQ(environment_block({}), std::wstring(2, L'\0'));
}

TEST(ParseEnvironmentBlock, ReadsEntriesUpToTheEmptyString) {
    const std::wstring block = L"=C:=C:\\work\0Path=C:\\bin\0EMPTY=\0\0IGNORED=1\0\0"s;
    EXPECT_EQ(parse_environment_block(block.c_str()),
              (Entries{L"=C:=C:\\work", L"Path=C:\\bin", L"EMPTY="}));
    EXPECT_EQ(parse_environment_block(L"\0"), Entries{});
}

}  // namespace
}  // namespace platform
