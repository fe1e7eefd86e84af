/*
 * Feeds a table of byte strings to both functions and derives the expected validity from the same
 * row: a string is valid exactly when its expected decoding equals its input, so no row needs a
 * flag of its own.
 */
#include "runner/utf8.h"

#include <gtest/gtest.h>

namespace runner {
namespace {

struct Case {
    const char* what;
    std::string bytes;
    std::string decoded;
};

const std::string k_fffd = "\xEF\xBF\xBD";

// Each maximal invalid subpart becomes one replacement character, never more, never fewer.
TEST(Utf8, ReplacesMaximalSubparts) {
    // A lead byte and the continuations it permits make one U+FFFD, so the prefix E2 82 gives one.
    // E0 permits only A0 to BF next, so E0 80 AF breaks at once and gives three.
    const Case cases[] = {
        {"ascii", "plain\n", "plain\n"},
        {"all lengths", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"lone continuation", "a\x80z", "a" + k_fffd + "z"},
        {"two continuations", "\x80\xBF", k_fffd + k_fffd},
        {"truncated three-byte at end", "a\xE2\x82", "a" + k_fffd},
        {"truncated four-byte then ascii", "\xF0\x9F\x98z", k_fffd + "z"},
        {"overlong two-byte", "\xC0\xAF", k_fffd + k_fffd},
        {"overlong three-byte", "\xE0\x80\xAF", k_fffd + k_fffd + k_fffd},
        {"surrogate", "\xED\xA0\x80", k_fffd + k_fffd + k_fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", k_fffd + k_fffd + k_fffd + k_fffd},
        {"invalid lead bytes", "\xFE\xFF", k_fffd + k_fffd},
        {"lead interrupted by lead", "\xE2\xC3\xA9", k_fffd + "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.decoded) << c.what;
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.decoded) << c.what;
    }
}

}  // namespace
}  // namespace runner
