/*
 * Turns requests for a colour or a reset into control sequences: a capability string is looked up
 * in the description, expanded with its parameters and handed to the sink. Both requests return
 * false and write nothing when no usable capability is found, so the sink gets a complete sequence
 * or none. The factory decides which description drives the terminal.
 */
#include "runner/terminal/terminfo_terminal.h"

#include <array>

#include "runner/terminal/terminfo_params.h"

namespace runner::format {

TerminfoTerminal::TerminfoTerminal(TermInfo description, TerminalSink sink)
    : description_(std::move(description)), sink_(std::move(sink)) {}

bool TerminfoTerminal::set_foreground(Color color) {
    const std::string* setaf = description_.string("setaf");
    // setab is required although only setaf is expanded: a description with just one of the two
    // counts as having no colours.
    if (setaf == nullptr || description_.string("setab") == nullptr) {
        return false;
    }
    const int number = static_cast<int>(color);
    // Colours count from 0, so a palette of 3 accepts number 2 and refuses 3. Without a "colors"
    // entry the limit is 0 and every colour is refused.
    if (number >= description_.number("colors").value_or(0)) {
        return false;
    }
    std::string sequence;
    try {
        const std::array<Param, 1> params{number};
        sequence = expand_params(*setaf, params);
    } catch (const ParamError&) {
        return false;
    }
    sink_(sequence);
    return true;
}

bool TerminfoTerminal::reset() {
    // The first capability present decides; if it cannot be expanded, the later ones are not
    // tried.
    for (std::string_view name : {"sgr0", "sgr", "op"}) {
        if (const std::string* capability = description_.string(name)) {
            std::string sequence;
            try {
                sequence = expand_params(*capability, {});
            } catch (const ParamError&) {
                return false;
            }
            sink_(sequence);
            return true;
        }
    }
    return false;
}

TermInfo mintty_description() {
    TermInfo info;
    info.names = {"mintty"};
    info.numbers.emplace("colors", 8);
    info.strings.emplace("sgr0", "\x1b[0m");
    info.strings.emplace("bold", "\x1b[1m");
    info.strings.emplace("setaf", "\x1b[3%p1%dm");
    info.strings.emplace("setab", "\x1b[4%p1%dm");
    return info;
}

std::unique_ptr<Terminal> make_terminfo_terminal(const EnvLookup& env, TerminalSink sink) {
    const std::optional<std::string> term = env("TERM");
    const std::optional<std::filesystem::path> path =
        term ? find_terminfo(*term, env) : std::nullopt;
    // A description that was found settles the choice, so MSYSCON matters only when the search
    // gives no path.
    if (path) {
        try {
            return std::make_unique<TerminfoTerminal>(read_terminfo(*path), std::move(sink));
        } catch (const TermInfoError&) {
            // An unreadable description means no colours from it, not a failed run.
            return nullptr;
        }
    }
    if (env("MSYSCON") == "mintty.exe") {
        return std::make_unique<TerminfoTerminal>(mintty_description(), std::move(sink));
    }
    return nullptr;
}

}  // namespace runner::format
