// Windows command-line quoting, kept portable so that its rules are tested on every system.
#include "platform/windows_command_line.h"

namespace platform {
namespace {

bool needs_quotes(std::string_view argument) {
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

bool holds_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

}  // namespace

std::string quote_windows_argument(std::string_view argument) {
    if (!needs_quotes(argument)) {
        return std::string(argument);
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a double quote follows them; before one, each has to be
        // doubled and the quote itself escaped.
        const std::size_t copies = c == '"' ? 2 * backslashes + 1 : backslashes;
        quoted.append(copies, '\\');
        quoted.push_back(c);
        backslashes = 0;
    }
    // The closing quote must not be escaped by trailing backslashes.
    quoted.append(2 * backslashes, '\\');
    quoted.push_back('"');
    return quoted;
}

std::optional<std::string> windows_command_line(std::string_view program,
                                                std::span<const std::string> arguments) {
    if (holds_nul(program) || program.find('"') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string line;
    const bool quote_program =
        program.empty() || program.find_first_of(" \t") != std::string_view::npos;
    if (quote_program) {
        line.push_back('"');
    }
    line.append(program);
    if (quote_program) {
        line.push_back('"');
    }
    for (const std::string& argument : arguments) {
        if (holds_nul(argument)) {
            return std::nullopt;
        }
        line.push_back(' ');
        line.append(quote_windows_argument(argument));
    }
    return line;
}

}  // namespace platform
