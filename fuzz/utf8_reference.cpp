#include "fuzz/utf8_reference.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {
namespace {

// The length a lead byte announces, or 0 when the byte cannot start a sequence at all.
std::size_t announced_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC0 && lead < 0xE0) {
        return 2;
    }
    if (lead >= 0xE0 && lead < 0xF0) {
        return 3;
    }
    if (lead >= 0xF0 && lead < 0xF8) {
        return 4;
    }
    return 0;
}

// Whether the `count` bytes at `at` start some well-formed sequence of `length` bytes. The code
// points that share these first bytes form one range, from the prefix completed with 0x80 bytes
// to the prefix completed with 0xBF bytes; the prefix is good when that range meets the code
// points that `length` bytes may encode (no shorter form possible, no surrogate, at most
// U+10FFFF).
bool starts_well_formed(std::string_view bytes, std::size_t at, std::size_t count,
                        std::size_t length) {
    static constexpr unsigned char k_lead_payload_mask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static constexpr std::uint32_t k_smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    std::uint32_t low = static_cast<unsigned char>(bytes[at]) & k_lead_payload_mask[length];
    std::uint32_t high = low;
    for (std::size_t i = 1; i < length; ++i) {
        if (i < count) {
            const auto byte = static_cast<unsigned char>(bytes[at + i]);
            if ((byte & 0xC0) != 0x80) {
                return false;
            }
            low = low << 6 | (byte & 0x3Fu);
            high = high << 6 | (byte & 0x3Fu);
        } else {
            low = low << 6;
            high = high << 6 | 0x3Fu;
        }
    }
    const std::uint32_t from = low < k_smallest[length] ? k_smallest[length] : low;
    const std::uint32_t to = high > 0x10FFFF ? 0x10FFFF : high;
    if (from > to) {
        return false;
    }
    // Only surrogates in [from, to]: nothing left.
    return !(from >= 0xD800 && to <= 0xDFFF);
}

}  // namespace

std::string reference_utf8_decode(std::string_view bytes) {
    std::string text;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = announced_length(static_cast<unsigned char>(bytes[at]));
        std::size_t good = 0;
        for (std::size_t count = 1; count <= length && at + count <= bytes.size(); ++count) {
            if (!starts_well_formed(bytes, at, count, length)) {
                break;
            }
            good = count;
        }
        if (good == length && length != 0) {
            text.append(bytes.substr(at, length));
            at += length;
        } else {
            text.append("\xEF\xBF\xBD");
            at += good == 0 ? 1 : good;
        }
    }
    return text;
}

}  // namespace fuzz
