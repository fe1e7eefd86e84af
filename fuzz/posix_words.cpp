/*
 * Splits a shell line into words with their quotes removed, and separately expands a printf
 * format. The splitter walks the line once, collecting characters and their quoted flags in a
 * pending word that a blank, an operator or the end of the line closes; only then do the flags
 * decide whether the word is an assignment. Both functions give up with nullopt at the first
 * construct they do not model, dropping what they had gathered, and keep nothing between calls.
 */
#include "fuzz/posix_words.h"

#include <cstddef>

namespace fuzz {
namespace {

bool is_name_start(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9');
}

// Whether the word, as written with `quoted` marking its quoted characters, begins with a name
// and an = that are all unquoted.
bool is_assignment(const std::string& text, const std::vector<bool>& quoted) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || !is_name_start(text[0])) {
        return false;
    }
    // The range includes the = itself, so that a quoted one disqualifies the word. A=1 is an
    // assignment; 'A'=1, A\=1 and 1A=x are not.
    for (std::size_t i = 0; i <= equals; ++i) {
        if (quoted[i] || (i < equals && !is_name_char(text[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::vector<ShellWord>> split_posix_words(std::string_view line) {
    constexpr std::string_view k_expanding = "$`*?[{}!";
    constexpr std::string_view k_other_operators = "&;>()\n";
    std::vector<ShellWord> words;
    ShellWord word;
    // Holds one flag per character of word.text. Characters must go in through `add`, which keeps
    // the two the same length, since is_assignment indexes both.
    std::vector<bool> quoted;
    // Tells an empty quoted word from no word at all: '' yields a word with empty text, while a
    // run of blanks yields nothing.
    bool in_word = false;
    const auto add = [&](char c, bool is_quoted) {
        word.text += c;
        quoted.push_back(is_quoted);
        in_word = true;
    };
    const auto end_word = [&] {
        if (in_word) {
            word.is_assignment = is_assignment(word.text, quoted);
            words.push_back(word);
        }
        word = ShellWord{};
        quoted.clear();
        in_word = false;
    };
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (c == ' ' || c == '\t') {
            end_word();
        } else if (c == '|' || c == '<') {
            // The pending word is closed first, so a|b gives a, | and b in that order, even
            // without blanks.
            end_word();
            words.push_back(ShellWord{std::string(1, c), true, false});
        } else if (c == '\'') {
            const std::size_t close = line.find('\'', at + 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            in_word = true;
            for (std::size_t i = at + 1; i < close; ++i) {
                add(line[i], true);
            }
            // Leaves `at` on the closing quote, which the loop's own increment then passes.
            at = close;
        } else if (c == '"') {
            in_word = true;
            for (++at;; ++at) {
                if (at == line.size()) {
                    return std::nullopt;
                }
                const char inner = line[at];
                if (inner == '"') {
                    break;
                }
                if (inner == '$' || inner == '`' || inner == '!') {
                    return std::nullopt;
                }
                if (inner == '\\' && at + 1 < line.size() &&
                    std::string_view("$`\"\\").find(line[at + 1]) != std::string_view::npos) {
                    add(line[++at], true);
                } else if (inner == '\\' && at + 1 < line.size() && line[at + 1] == '\n') {
                    return std::nullopt;
                } else {
                    add(inner, true);
                }
            }
        } else if (c == '\\') {
            if (at + 1 == line.size() || line[at + 1] == '\n') {
                return std::nullopt;
            }
            add(line[++at], true);
        } else if (k_expanding.find(c) != std::string_view::npos ||
                   k_other_operators.find(c) != std::string_view::npos ||
                   (!in_word && (c == '#' || c == '~'))) {
            // Quoted characters never get here, as the branches above consume them. # and ~ are
            // special only at the start of a word, so a#b is an ordinary word and #b is refused.
            return std::nullopt;
        } else {
            add(c, false);
        }
    }
    end_word();
    return words;
}

std::optional<std::string> posix_printf(std::string_view format,
                                        const std::vector<std::string>& arguments) {
    std::string out;
    std::size_t next_argument = 0;
    // The body runs once even without arguments: "%s\n" then gives a bare newline, and with a and
    // b it gives "a\nb\n".
    do {
        bool converted = false;
        for (std::size_t at = 0; at < format.size(); ++at) {
            const char c = format[at];
            if (c == '%') {
                if (++at == format.size()) {
                    return std::nullopt;
                }
                if (format[at] == '%') {
                    out += '%';
                } else if (format[at] == 's') {
                    converted = true;
                    // A %s with no argument left writes nothing: "%s-%s" with a, b and c gives
                    // "a-b" and then "c-".
                    if (next_argument < arguments.size()) {
                        out += arguments[next_argument++];
                    }
                } else {
                    return std::nullopt;
                }
            } else if (c == '\\') {
                if (++at == format.size()) {
                    return std::nullopt;
                }
                const char escape = format[at];
                if (escape >= '0' && escape <= '7') {
                    int value = 0;
                    std::size_t digits = 0;
                    for (;
                         digits < 3 && at < format.size() && format[at] >= '0' && format[at] <= '7';
                         ++digits, ++at) {
                        value = value * 8 + (format[at] - '0');
                    }
                    // The digit loop stops one past the last digit, so this steps back for the
                    // outer increment. In \1012 three digits make 65, the letter A, and the 2 is
                    // then copied as plain text.
                    --at;
                    out += static_cast<char>(value);
                    continue;
                }
                // The two strings run in parallel: the index of a letter in the first is the index
                // of its byte in the second, so they must be changed together.
                constexpr std::string_view k_letters = "\\abfnrtv";
                constexpr std::string_view k_bytes = "\\\a\b\f\n\r\t\v";
                const std::size_t known = k_letters.find(escape);
                if (known == std::string_view::npos) {
                    return std::nullopt;
                }
                out += k_bytes[known];
            } else {
                out += c;
            }
        }
        // A pass without %s consumes no argument, so repeating it would never end.
        if (!converted) {
            break;
        }
    } while (next_argument < arguments.size());
    return out;
}

}  // namespace fuzz
