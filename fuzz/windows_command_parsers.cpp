/*
 * Reads Windows command lines back into programs and arguments under two sets of rules, those of
 * the C runtime and those of cmd.exe. The runtime reader takes the program name by a simpler quote
 * rule and hands the rest to the argument splitter. The batch reader strips a fixed cmd.exe
 * prefix, cuts the command into tokens and also returns the uncut text after the program, which
 * the same splitter can read.
 */
#include "fuzz/windows_command_parsers.h"

#include <cstddef>

namespace fuzz {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> crt_split_command_line(std::string_view line) {
    std::string program;
    std::size_t at = 0;
    bool in_quotes = false;
    for (; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '"') {
            in_quotes = !in_quotes;
        } else if (is_blank(c) && !in_quotes) {
            break;
        } else {
            // Backslashes are ordinary characters in the program name, even before a quote; only
            // the arguments give them a special meaning.
            program += c;
        }
    }
    std::vector<std::string> argv{program};
    for (std::string& argument : crt_split_arguments(line.substr(at))) {
        argv.push_back(std::move(argument));
    }
    return argv;
}

std::vector<std::string> crt_split_arguments(std::string_view text) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    while (true) {
        while (at < text.size() && is_blank(text[at])) {
            ++at;
        }
        // Tested after the blanks are skipped, so trailing blanks add no argument, while "" still
        // adds an empty one.
        if (at == text.size()) {
            return arguments;
        }
        std::string argument;
        bool in_quotes = false;
        while (at < text.size()) {
            std::size_t backslashes = 0;
            while (at < text.size() && text[at] == '\\') {
                ++backslashes;
                ++at;
            }
            if (at < text.size() && text[at] == '"') {
                // Each pair of backslashes before a quote gives one backslash, and an odd one left
                // over makes the quote literal: \\\" reads as \".
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                } else if (in_quotes && at + 1 < text.size() && text[at + 1] == '"') {
                    // A doubled quote inside quotes is one literal quote, and the quoted part goes
                    // on: "a""b" reads as a"b.
                    argument += '"';
                    ++at;
                } else {
                    in_quotes = !in_quotes;
                }
                ++at;
                continue;
            }
            // Backslashes that no quote follows all stay, so a\\b keeps both.
            argument.append(backslashes, '\\');
            if (at == text.size() || (is_blank(text[at]) && !in_quotes)) {
                break;
            }
            argument += text[at++];
        }
        arguments.push_back(std::move(argument));
    }
}

std::optional<BatchCall> cmd_read_batch_call(std::string_view line) {
    constexpr std::string_view k_start = "cmd.exe /d /v:OFF /s /c ";
    if (!line.starts_with(k_start)) {
        return std::nullopt;
    }
    std::string command(line.substr(k_start.size()));
    if (!command.empty() && command.front() == '"') {
        command.erase(0, 1);
        // With /s, cmd.exe drops the first and the last quote and keeps those between: ""x.bat" "a
        // b"" becomes "x.bat" "a b".
        const std::size_t last = command.rfind('"');
        if (last != std::string::npos) {
            command.erase(last, 1);
        }
    }
    constexpr std::string_view k_operators = "&|<>()^";
    constexpr std::string_view k_separators = " \t,;=";
    std::vector<std::string> tokens;
    std::vector<std::size_t> token_starts;
    bool in_quotes = false;
    bool in_token = false;
    for (std::size_t at = 0; at < command.size(); ++at) {
        const char c = command[at];
        // Refused inside quotes as well, because quotes do not stop cmd.exe from expanding %.
        if (c == '%' || c == '\n' || c == '\r' || c == '\0') {
            return std::nullopt;
        }
        if (!in_quotes && k_operators.find(c) != std::string_view::npos) {
            return std::nullopt;
        }
        if (!in_quotes && k_separators.find(c) != std::string_view::npos) {
            // A run of separators makes no empty token, and a comma splits like a blank: a,b is
            // two parameters, "a,b" is one.
            in_token = false;
            continue;
        }
        if (!in_token) {
            tokens.emplace_back();
            token_starts.push_back(at);
            in_token = true;
        }
        if (c == '"') {
            in_quotes = !in_quotes;
        }
        tokens.back() += c;
    }
    if (tokens.empty()) {
        return std::nullopt;
    }
    BatchCall call;
    // Only the program loses its quotes; the parameters keep theirs, as a batch file sees them in
    // %1.
    for (const char c : tokens.front()) {
        if (c != '"') {
            call.program += c;
        }
    }
    call.parameters.assign(tokens.begin() + 1, tokens.end());
    if (tokens.size() > 1) {
        // Taken from the command rather than joined from tokens, so the original separators and
        // quotes survive.
        call.all_parameters = command.substr(token_starts[1]);
    }
    return call;
}

}  // namespace fuzz
