// Windows command-line quoting, kept portable so that its rules are tested on every system.
#include "platform/windows_command_line.h"

#include "platform/c_string.h"

namespace platform {
namespace {

bool needs_quotes(std::string_view argument) {
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

// cmd.exe's longest command line, in UTF-16 units; a UTF-8 byte is at most one unit.
constexpr std::size_t k_batch_line_limit = 8191;

bool is_control(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
}

// Why `text` cannot reach a batch file intact, or nothing when it can.
std::optional<std::string_view> batch_refusal(std::string_view text) {
    for (const char c : text) {
        if (c == '"') {
            return "a double quote cannot be passed to a batch file";
        }
        if (c == '%') {
            return "cmd.exe would expand the % sign";
        }
        if (c == '\n' || c == '\r') {
            return "a line break would end the batch file's command";
        }
        if (is_control(c) && c != '\t') {
            return "a control character cannot be passed to a batch file";
        }
    }
    return std::nullopt;
}

bool batch_needs_quotes(std::string_view argument) {
    return argument.empty() || argument.find_first_of(" \t^&|<>(),;=") != std::string_view::npos;
}

// In double quotes with no double quote inside, only trailing backslashes need care: doubled,
// so that the closing quote reaches the runtime's parser as a quote.
std::string quote_batch_argument(std::string_view argument) {
    if (!batch_needs_quotes(argument)) {
        return std::string(argument);
    }
    const std::size_t kept = argument.find_last_not_of('\\') + 1;
    std::string quoted = "\"";
    quoted.append(argument.substr(0, kept));
    quoted.append(2 * (argument.size() - kept), '\\');
    quoted.push_back('"');
    return quoted;
}

// `text` with its control characters written as escapes, for an error message.
std::string shown(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (is_control(c)) {
            constexpr std::string_view digits = "0123456789abcdef";
            escaped += "\\x";
            escaped += digits[static_cast<unsigned char>(c) >> 4];
            escaped += digits[static_cast<unsigned char>(c) & 0xf];
        } else {
            escaped.push_back(c);
        }
    }
    return escaped;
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

bool is_batch_file(std::string_view program) {
    const std::size_t end = program.find_last_not_of(". ");
    if (end == std::string_view::npos || end < 3) {
        return false;
    }
    std::string extension(program.substr(end - 3, 4));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension == ".bat" || extension == ".cmd";
}

std::string batch_command_line(std::string_view program, std::span<const std::string> arguments) {
    if (const auto reason = batch_refusal(program)) {
        throw std::invalid_argument("cannot run batch file " + shown(program) + ": " +
                                    std::string(*reason));
    }
    std::string inner = "\"" + std::string(program) + '"';
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (const auto reason = batch_refusal(arguments[index])) {
            throw std::invalid_argument("cannot pass argument " + std::to_string(index + 1) + " [" +
                                        shown(arguments[index]) + "] to batch file " +
                                        shown(program) + ": " + std::string(*reason));
        }
        inner += ' ';
        inner += quote_batch_argument(arguments[index]);
    }
    // With /s, cmd.exe drops the first and the last double quote after /c and runs the rest as
    // it stands, whatever quotes it holds.
    std::string line = "cmd.exe /d /v:OFF /s /c \"" + inner + '"';
    if (line.size() > k_batch_line_limit) {
        throw std::invalid_argument("cannot run batch file " + std::string(program) +
                                    ": the command line is longer than cmd.exe takes (" +
                                    std::to_string(k_batch_line_limit) + " characters)");
    }
    return line;
}

}  // namespace platform
