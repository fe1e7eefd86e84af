/*
 * Checks UTF-8 and makes damaged text fit to show. Both public functions walk the bytes with
 * scan_sequence, which judges one sequence at a time: decode_utf8_lossy puts a replacement where
 * one is invalid and goes on, while is_valid_utf8 stops there.
 */
#include "runner/utf8.h"

#include <cstddef>

namespace runner {
namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `at`, or of the maximal subpart of one that the
// bytes begin (0 when the lead byte itself is invalid); `valid` says which it was.
std::size_t scan_sequence(std::string_view bytes, std::size_t at, bool& valid) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    valid = false;
    std::size_t length = 0;
    // These bounds are for the second byte only. Some lead bytes narrow them to keep out overlong
    // forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead < 0x80) {
        valid = true;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            second_low = 0xA0;
        if (lead == 0xED)
            second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            second_low = 0x90;
        if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        return 0;
    }
    std::size_t taken = 1;
    // The byte that breaks a sequence is not counted, since it may start the next one: E2 82 41
    // returns 2 and leaves 41 to be scanned as a lead.
    for (; taken < length; ++taken) {
        if (at + taken >= bytes.size())
            return taken;
        const unsigned char next = byte(at + taken);
        const unsigned char low = taken == 1 ? second_low : 0x80;
        const unsigned char high = taken == 1 ? second_high : 0xBF;
        if (next < low || next > high)
            return taken;
    }
    valid = true;
    return length;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        bool valid = false;
        const std::size_t length = scan_sequence(bytes, at, valid);
        if (valid) {
            text.append(bytes.substr(at, length));
            at += length;
        } else {
            text.append(k_replacement);
            // An invalid lead has length 0 and must still be stepped over, or the loop would not
            // end. So E2 82 41 becomes one replacement and "A", while FF FF becomes two
            // replacements.
            at += length == 0 ? 1 : length;
        }
    }
    return text;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        bool valid = false;
        const std::size_t length = scan_sequence(bytes, at, valid);
        if (!valid)
            return false;
        // A valid sequence is at least one byte long, so the loop moves on each time.
        at += length;
    }
    return true;
}

}  // namespace runner
