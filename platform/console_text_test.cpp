#include "platform/console_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

struct PiecesCase {
    std::vector<std::string> pieces;
    std::vector<std::string> shown;  // what each piece lets out
};

TEST(ConsoleText, HoldsBackOnlyAnUnfinishedSequence) {
    const PiecesCase cases[] = {
        {{"plain", " text\n"}, {"plain", " text\n"}},
        // U+00E9 (2 bytes), U+20AC (3), U+1F600 (4), each cut after every byte.
        {{"caf\xC3", "\xA9!"}, {"caf", "\xC3\xA9!"}},
        {{"\xE2", "\x82", "\xAC"}, {"", "", "\xE2\x82\xAC"}},
        {{"a\xF0\x9F", "\x98", "\x80z"}, {"a", "", "\xF0\x9F\x98\x80z"}},
        // U+FFFD itself is whole; stray and invalid bytes are let out for the conversion.
        {{"\xEF\xBF\xBD"}, {"\xEF\xBF\xBD"}},
        {{"x\x80", "\xFF", "\xC0"}, {"x\x80", "\xFF", "\xC0"}},
        // A lead byte followed by a byte that cannot continue it is let out with the rest.
        {{"\xE2\x82", "A"},
         {"",
          "\xE2\x82"
          "A"}},
        {{"\xC3\xA9\xC3"}, {"\xC3\xA9"}},
    };
    for (const PiecesCase& c : cases) {
        ConsoleText text;
        std::vector<std::string> shown;
        for (const std::string& piece : c.pieces) {
            shown.push_back(text.complete(piece));
        }
        EXPECT_EQ(shown, c.shown) << "first piece: " << c.pieces.front();
    }
}

}  // namespace
}  // namespace platform
