#include "runner/command_trace.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "runner/utf8.h"

namespace runner {
namespace {

constexpr std::string_view k_posix_plain_punctuation = "@%+=:,./_-";
constexpr std::string_view k_cmd_special = " \t\"&|<>()^,;=!";

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string hex_byte(unsigned char byte) {
    std::array<char, 5> text{};
    std::snprintf(text.data(), text.size(), "\\x%02x", byte);
    return text.data();
}

std::string octal_byte(unsigned char byte) {
    std::array<char, 5> text{};
    std::snprintf(text.data(), text.size(), "\\%03o", byte);
    return text.data();
}

// The length of the UTF-8 sequence of more than one byte that starts at `at`, or 0 when none
// valid starts there.
std::size_t multibyte_length(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    if (length == 0 || at + length > bytes.size() || !is_valid_utf8(bytes.substr(at, length))) {
        return 0;
    }
    return length;
}

// The input as a printf format in single quotes: every byte stands for itself. A format that
// begins with - would be read as an option, so a leading - is written as its octal escape.
std::string printf_format(std::string_view input) {
    std::string format = "'";
    for (const char c : input) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '-' && format.size() == 1) {
            format += octal_byte(byte);
        } else if (c == '\'') {
            format += "'\\''";
        } else if (c == '\\') {
            format += "\\\\";
        } else if (c == '%') {
            format += "%%";
        } else if (c == '\n') {
            format += "\\n";
        } else if (byte < 0x20 || byte >= 0x7f) {
            format += octal_byte(byte);
        } else {
            format += c;
        }
    }
    return format + "'";
}

// A child without input reads the end of its input at once, unless it shares the standard
// input of the process that starts it: then a line without redirection repeats that, pasted
// where the shell has the same standard input.
bool reads_nothing(const platform::Command& command, const std::optional<std::string>& input) {
    return (!input || input->empty()) && command.stdin_mode() != platform::Stdio::inherit;
}

std::string posix_line(const platform::Command& command, const std::optional<std::string>& input) {
    // The last change of each name decides; names keep the order of their first change.
    std::vector<std::string> names;
    std::map<std::string, const platform::EnvChange*> last;
    for (const platform::EnvChange& change : command.env_changes()) {
        if (last.emplace(change.name, &change).second) {
            names.push_back(change.name);
        } else {
            last[change.name] = &change;
        }
    }
    std::string line;
    if (input && !input->empty()) {
        line += "printf " + printf_format(*input) + " | ";
    }
    // env takes every word holding = before the program for an assignment, and so would the
    // shell at the start of a command; a shell hands such a program to exec as it stands.
    const bool program_has_assignment_form = command.program().find('=') != std::string::npos;
    if (!names.empty()) {
        line += "env";
        std::string first_operand;
        for (const std::string& name : names) {
            if (!last[name]->value) {
                line += " -u " + posix_shell_quote(name);
            }
        }
        std::string settings;
        for (const std::string& name : names) {
            if (const std::optional<std::string>& value = last[name]->value) {
                if (first_operand.empty()) {
                    first_operand = name;
                }
                settings += ' ' + posix_shell_quote(name + '=' + *value);
            }
        }
        if (first_operand.empty() && !program_has_assignment_form) {
            first_operand = command.program();
        }
        // env reads options up to its first operand: one that begins with - (a variable's name,
        // or the program) would be read as an option.
        if (first_operand.starts_with('-')) {
            line += " --";
        }
        line += settings + ' ';
    }
    if (program_has_assignment_form) {
        line += "/bin/sh -c 'exec \"$0\" \"$@\"' ";
    }
    line += posix_shell_quote(command.program());
    for (const std::string& arg : command.args()) {
        line += ' ' + posix_shell_quote(arg);
    }
    if (reads_nothing(command, input)) {
        line += " < /dev/null";
    }
    return line;
}

// Why `text` cannot stand on a line pasted into cmd, or nothing when it can: cmd flips its
// quoting at every double quote, whatever backslashes stand before it, so that what follows one
// (& | < > ...) runs as a command of its own; it expands %NAME% even inside double quotes; and a
// line break or another control character does not reach the program as it is.
std::optional<std::string_view> cmd_refusal(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"') {
            return "a double quote";
        }
        if (c == '%') {
            return "a percent sign";
        }
        if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
            return "a control character";
        }
    }
    return std::nullopt;
}

// `text` in double quotes with nothing inside that cmd reads: backslash as \\, and a double
// quote, a percent sign and every control byte as \xNN.
std::string cmd_inert(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            quoted += "\\\\";
        } else if (c == '"' || c == '%' || byte < 0x20 || byte == 0x7f) {
            quoted += hex_byte(byte);
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

// What makes the run impossible to paste into cmd, naming the first text that holds it.
std::optional<std::string> cmd_line_refusal(const platform::Command& command) {
    if (const auto reason = cmd_refusal(command.program())) {
        return "the program holds " + std::string(*reason);
    }
    const std::vector<std::string>& args = command.args();
    for (std::size_t index = 0; index < args.size(); ++index) {
        if (const auto reason = cmd_refusal(args[index])) {
            return "argument " + std::to_string(index + 1) + " holds " + std::string(*reason);
        }
    }
    const std::vector<platform::EnvChange>& changes = command.env_changes();
    for (std::size_t index = 0; index < changes.size(); ++index) {
        const auto reason =
            cmd_refusal(changes[index].name + '=' + changes[index].value.value_or(""));
        if (reason) {
            return "environment change " + std::to_string(index + 1) + " holds " +
                   std::string(*reason);
        }
    }
    return std::nullopt;
}

// A run that cmd cannot repeat, said so and shown with every text inert: pasted anyway, the line
// runs nothing but an unknown command.
std::string refused_cmd_line(const platform::Command& command, std::string_view refusal) {
    std::string line = "cannot be pasted into cmd, " + std::string(refusal) + "; escaped:";
    for (const platform::EnvChange& change : command.env_changes()) {
        line += " set " + cmd_inert(change.name + '=' + change.value.value_or("")) + ';';
    }
    line += ' ' + cmd_inert(command.program());
    for (const std::string& arg : command.args()) {
        line += ' ' + cmd_inert(arg);
    }
    return line;
}

std::string cmd_line(const platform::Command& command, const std::optional<std::string>& input) {
    if (const std::optional<std::string> refusal = cmd_line_refusal(command)) {
        return refused_cmd_line(command, *refusal);
    }
    std::string line;
    for (const platform::EnvChange& change : command.env_changes()) {
        line += "set \"" + change.name + '=' + change.value.value_or("") + "\" & ";
    }
    line += cmd_quote(command.program());
    for (const std::string& arg : command.args()) {
        line += ' ' + cmd_quote(arg);
    }
    if (reads_nothing(command, input)) {
        line += " <nul";
    }
    return line;
}

}  // namespace

std::string posix_shell_quote(std::string_view text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return is_ascii_alnum(c) || k_posix_plain_punctuation.find(c) != std::string_view::npos;
    });
    if (plain) {
        return std::string(text);
    }
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string cmd_quote(std::string_view text) {
    if (!text.empty() && text.find_first_of(k_cmd_special) == std::string_view::npos) {
        return std::string(text);
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

std::string repeat_line(const platform::Command& command, const std::optional<std::string>& input,
                        platform::Shell shell) {
    return shell == platform::Shell::posix ? posix_line(command, input) : cmd_line(command, input);
}

std::string shown_bytes(std::string_view bytes, std::size_t limit) {
    const std::string_view shown = bytes.substr(0, limit);
    std::string text = "\"";
    for (std::size_t at = 0; at < shown.size();) {
        const char c = shown[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const std::size_t length = multibyte_length(shown, at);
            if (length == 0) {
                text += hex_byte(byte);
                ++at;
            } else {
                text += shown.substr(at, length);
                at += length;
            }
            continue;
        }
        switch (c) {
            case '\\':
                text += "\\\\";
                break;
            case '"':
                text += "\\\"";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\t':
                text += "\\t";
                break;
            default:
                text += byte < 0x20 || byte == 0x7f ? hex_byte(byte) : std::string(1, c);
        }
        ++at;
    }
    text += '"';
    if (bytes.size() > shown.size()) {
        text += " (" + std::to_string(bytes.size() - shown.size()) + " more bytes not shown)";
    }
    return text;
}

std::string seconds_text(std::chrono::steady_clock::duration elapsed) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    std::string fraction = std::to_string(millis % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return std::to_string(millis / 1000) + '.' + fraction + 's';
}

}  // namespace runner
