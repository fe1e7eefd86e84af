// The unsigned numbers that run control reads from environment variables.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace runner {

// Decimal digits with an optional leading "+"; nullopt for anything else or a value beyond
// 64 bits.
std::optional<std::uint64_t> parse_env_number(std::string_view text);

}  // namespace runner
