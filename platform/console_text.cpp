// UTF-8 pieces joined at sequence boundaries, the same on every system.
#include "platform/console_text.h"

namespace platform {
namespace {

// The length of the sequence that `lead` starts, or 0 when it starts none.
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

std::string ConsoleText::complete(std::string_view bytes) {
    std::string text = std::move(held_);
    held_.clear();
    text.append(bytes);
    // Only the last three bytes can belong to an unfinished sequence of at most four.
    const std::size_t earliest = text.size() > 3 ? text.size() - 3 : 0;
    for (std::size_t start = text.size(); start > earliest;) {
        --start;
        const auto byte = static_cast<unsigned char>(text[start]);
        if (is_continuation(byte)) {
            continue;
        }
        const std::size_t length = sequence_length(byte);
        if (length > text.size() - start) {
            held_ = text.substr(start);
            text.resize(start);
        }
        break;
    }
    return text;
}

}  // namespace platform
