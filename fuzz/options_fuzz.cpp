// libFuzzer target: arbitrary argument lists and environment values through the whole reading
// of the run options.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/options.h"
#include "runner/utf8.h"

namespace {

// A variable's place in this array is its bit in the choice byte: bit 0 sets the first name, bit 6
// the seventh, and bit 7 selects nothing. The first entry has to stay first, because the
// `unlocked` check compares against variables[0]; reordering also changes what a saved corpus
// input means.
constexpr std::string_view variables[] = {
    "NATIVE_VESK_UNSTABLE",     "NATIVE_VESK_NOCAPTURE", "NATIVE_VESK_SHUFFLE",
    "NATIVE_VESK_SHUFFLE_SEED", "NATIVE_VESK_TIME_UNIT", "NATIVE_VESK_TIME_INTEGRATION",
    "NATIVE_VESK_TIME_DOCTEST",
};

}  // namespace

// The input, split at NUL bytes: a first piece whose first byte says which variables are set,
// then one piece per set variable as its value, then the arguments.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    // The `<=` gives an empty input, or one that ends in NUL, a last empty piece, so
    // pieces.front() always exists. "a\0" becomes "a" and "".
    for (std::size_t start = 0; start <= input.size();) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        pieces.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    const unsigned choice = pieces.front().empty() ? 0 : static_cast<unsigned char>(pieces[0][0]);
    std::size_t next = 1;
    std::vector<std::pair<std::string_view, std::string>> environment;
    for (std::size_t bit = 0; bit < std::size(variables); ++bit) {
        // Values are taken in bit order, and a set bit with no piece left sets nothing. Choice
        // 0x05 gives pieces[1] to bit 0 and pieces[2] to bit 2, so the arguments start at
        // pieces[3].
        if ((choice >> bit & 1) != 0 && next < pieces.size()) {
            environment.emplace_back(variables[bit], pieces[next++]);
        }
    }
    std::vector<std::string> args{"fuzz"};
    bool all_text = true;
    for (; next < pieces.size(); ++next) {
        args.push_back(pieces[next]);
        all_text = all_text && runner::is_valid_utf8(pieces[next]);
    }

    std::string out;
    // The lookup answers from the chosen variables alone, and both writers append to the same
    // string, so the checks below notice output on either one.
    const runner::OptionsContext context{
        [&environment](std::string_view name) -> std::optional<std::string> {
            for (const auto& [variable, value] : environment) {
                if (variable == name) {
                    return value;
                }
            }
            return std::nullopt;
        },
        [&out](std::string_view text) { out += text; },
        [&out](std::string_view text) { out += text; },
    };
    const runner::OptionsResult result = runner::read_options(args, context);
    // Unlike the check of OptionsError, this one does not ask for valid UTF-8: all_text covers the
    // arguments, not the environment values.
    if (const auto* error = std::get_if<runner::EnvironmentError>(&result)) {
        if (error->message.empty() || !out.empty()) {
            __builtin_trap();
        }
    }
    // An error names options whole, so text in gives text out; it prints nothing.
    if (const auto* error = std::get_if<runner::OptionsError>(&result)) {
        if (error->message.empty() || (all_text && !runner::is_valid_utf8(error->message)) ||
            !out.empty()) {
            __builtin_trap();
        }
    }
    if (std::holds_alternative<runner::HelpShown>(result) && !out.starts_with("Usage: fuzz ")) {
        __builtin_trap();
    }
    if (const auto* options = std::get_if<runner::RunOptions>(&result)) {
        // Bit order puts variables[0] at the front whenever it was set, so looking at the front is
        // enough. Its value is not considered: with the variable present, whatever it holds, the
        // gated options go unchecked.
        const bool unlocked = !environment.empty() && environment.front().first == variables[0];
        if (!unlocked && (options->shuffle || options->shuffle_seed || options->time_options ||
                          options->fail_fast || options->format == runner::OutputFormat::json ||
                          options->format == runner::OutputFormat::junit)) {
            __builtin_trap();
        }
        if (options->test_threads == std::size_t{0}) {
            __builtin_trap();
        }
        if (options->time_options) {
            for (const auto& pair :
                 {options->time_options->unit, options->time_options->integration,
                  options->time_options->doctest}) {
                // Equal limits pass: 100 and 100 is fine, while a warn of 200 with a critical of
                // 100 traps.
                if (pair.warn > pair.critical) {
                    __builtin_trap();
                }
            }
        }
    }
    return 0;
}
