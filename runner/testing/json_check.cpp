/*
 * Recursive descent over a single JSON text that answers only with the top-level keys or nothing.
 * One position moves forward through the text; the small readers advance it on a match, and
 * object, array and value call each other for nesting. A false from any of them ends the whole
 * read, so no reader restores the position after a partial match. Nested values are checked by the
 * same rules and then dropped.
 */
#include "runner/testing/json_check.h"

#include <algorithm>
#include <cstddef>

#include "runner/utf8.h"

namespace runner::testing {
namespace {

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<std::vector<std::string>> top_object() {
        skip_space();
        std::vector<std::string> keys;
        // UTF-8 is checked once for the whole text, so the readers below can work byte by byte.
        if (!is_valid_utf8(text_) || !object(keys)) {
            return std::nullopt;
        }
        skip_space();
        // Anything left after the closing brace makes the text invalid, as in "{} {}".
        if (pos_ != text_.size()) {
            return std::nullopt;
        }
        return keys;
    }

  private:
    bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

    bool eat(char c) {
        if (!at(c)) {
            return false;
        }
        ++pos_;
        return true;
    }

    bool eat_word(std::string_view word) {
        // substr shortens the piece at the end of the text, so a cut-off "tru" compares unequal
        // instead of reading too far.
        if (text_.substr(pos_, word.size()) != word) {
            return false;
        }
        pos_ += word.size();
        return true;
    }

    void skip_space() {
        while (at(' ') || at('\t') || at('\n') || at('\r')) {
            ++pos_;
        }
    }

    bool digits() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            ++pos_;
        }
        // False when no digit was read, which is how "1." and "1e" are refused.
        return pos_ > start;
    }

    bool number() {
        eat('-');
        if (eat('0')) {
            // A leading zero must stand alone: "0.5" and "-0" pass, "01" does not.
            if (at('0') || (pos_ < text_.size() && text_[pos_] > '0' && text_[pos_] <= '9')) {
                return false;
            }
        } else if (!digits()) {
            return false;
        }
        if (eat('.') && !digits()) {
            return false;
        }
        if (eat('e') || eat('E')) {
            if (!eat('+')) {
                eat('-');
            }
            return digits();
        }
        return true;
    }

    // Expects the position on the opening quote and leaves it after the closing one; text that
    // ends first gives false.
    bool string(std::string* out) {
        if (!eat('"')) {
            return false;
        }
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            // The cast matters where char is signed: a byte of a multi-byte character would be
            // negative and be taken for a control character.
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c == '\\') {
                if (pos_ >= text_.size()) {
                    return false;
                }
                const char e = text_[pos_++];
                if (e == 'u') {
                    // Fewer than four characters remain near the end of the text, hence the size
                    // check before the digits.
                    const std::string_view hex = text_.substr(pos_, 4);
                    if (hex.size() != 4 || !std::all_of(hex.begin(), hex.end(), [](char h) {
                            return (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') ||
                                   (h >= 'A' && h <= 'F');
                        })) {
                        return false;
                    }
                    pos_ += 4;
                } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return false;
                }
                out->push_back('\\');
                out->push_back(e);
                continue;
            }
            out->push_back(c);
        }
        return false;
    }

    bool object(std::vector<std::string>& keys) {
        if (!eat('{')) {
            return false;
        }
        skip_space();
        if (eat('}')) {
            return true;
        }
        do {
            skip_space();
            std::string key;
            if (!string(&key)) {
                return false;
            }
            // Keys are compared within one object only, since value() passes each nested object
            // its own list.
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
                return false;
            }
            keys.push_back(key);
            skip_space();
            if (!eat(':') || !value()) {
                return false;
            }
            skip_space();
        } while (eat(','));
        return eat('}');
    }

    bool array() {
        if (!eat('[')) {
            return false;
        }
        skip_space();
        if (eat(']')) {
            return true;
        }
        // No white space is skipped here because value() does so on both sides. After a trailing
        // comma, as in "[1,]", value() meets the bracket and fails.
        do {
            if (!value()) {
                return false;
            }
        } while (eat(','));
        return eat(']');
    }

    bool value() {
        skip_space();
        bool ok = false;
        if (at('{')) {
            std::vector<std::string> inner;
            ok = object(inner);
        } else if (at('[')) {
            ok = array();
        } else if (at('"')) {
            std::string ignored;
            ok = string(&ignored);
        } else if (at('t')) {
            ok = eat_word("true");
        } else if (at('f')) {
            ok = eat_word("false");
        } else if (at('n')) {
            ok = eat_word("null");
        } else {
            ok = number();
        }
        skip_space();
        return ok;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<std::string>> json_object_keys(std::string_view text) {
    return Reader(text).top_object();
}

}  // namespace runner::testing
