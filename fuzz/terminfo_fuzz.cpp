// libFuzzer target: any bytes as a compiled terminal description. A description that parses
// yields only what the bytes hold: its names, the names of its own capabilities and every string
// value stand in the input; the standard capabilities, which the format names by place, are the
// few the reader knows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "runner/terminal/terminfo.h"

namespace {

constexpr std::array<std::string_view, 8> k_standard_names{"colors", "pairs", "bold",  "sgr0",
                                                           "sgr",    "op",    "setaf", "setab"};

bool is_standard(std::string_view name) {
    for (const std::string_view standard : k_standard_names) {
        if (name == standard) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    runner::format::TermInfo info;
    try {
        info = runner::format::parse_terminfo(bytes);
    } catch (const runner::format::TermInfoError&) {
        return 0;
    }
    const auto in_input = [&](std::string_view text) {
        return bytes.find(text) != std::string_view::npos;
    };
    for (const std::string& name : info.names) {
        fuzz::require(in_input(name), "each terminal name is in the input");
    }
    for (const auto& [name, value] : info.booleans) {
        fuzz::require(in_input(name), "each boolean capability names itself in the input");
    }
    for (const auto& [name, value] : info.numbers) {
        fuzz::require(is_standard(name) || in_input(name),
                      "each number capability is standard or named in the input");
        fuzz::require(value >= 0, "a number capability that is present is not negative");
    }
    for (const auto& [name, value] : info.strings) {
        fuzz::require(is_standard(name) || in_input(name),
                      "each string capability is standard or named in the input");
        fuzz::require(in_input(value + '\0'),
                      "each string value is a terminated string of the input");
    }
    return 0;
}
