/*
 * Parses a complete string as an unsigned 64-bit number.
 */
#include "runner/env_number.h"

#include <charconv>

namespace runner {

std::optional<std::uint64_t> parse_env_number(std::string_view text) {
    // std::from_chars rejects a plus sign.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text also fails: "12a" stops at "a".
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace runner
