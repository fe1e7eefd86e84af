/*
 * Writes JSON string literals, and reads one JSON object by recursive descent over a borrowed
 * text. The reader keeps a single cursor, pos_, which the parsing methods move forward as they
 * accept bytes; a failure throws with the cursor in its message. Top-level values come back as
 * text, while nested containers go through the same grammar and their content is dropped. Bytes
 * from 0x80 up pass through both directions as they are, so UTF-8 is kept but not validated.
 */
#include "vesk/json.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace vesk {

std::string json_quote(std::string_view text) {
    std::string quoted = "\"";
    for (const char ch : text) {
        // Goes through unsigned char because char may be signed: the byte 0xc3 would then be
        // negative, pass the test for being below 0x20 and be escaped as a control character.
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[7];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    quoted += escaped;
                } else {
                    quoted += ch;
                }
        }
    }
    quoted += '"';
    return quoted;
}

namespace {

// Nesting bound, so a hostile record cannot exhaust the stack.
constexpr int k_max_depth = 64;

// Serves for one call of object_members, since pos_ is not reset. The text is only viewed, so it
// must outlive the reader.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::map<std::string, std::string> object_members() {
        std::map<std::string, std::string> members;
        skip_space();
        expect('{');
        skip_space();
        // The empty object is handled apart because the loop demands a member each time round.
        // That demand also refuses a trailing comma: after {"a":"x", string_value meets the
        // closing brace where it needs a quote.
        if (peek() == '}') {
            ++pos_;
        } else {
            for (;;) {
                skip_space();
                std::string name = string_value();
                skip_space();
                expect(':');
                skip_space();
                // A repeated name replaces the earlier value. Members count as depth 1 and each
                // container adds one, so a value at depth 65 is refused, even a plain number.
                members.insert_or_assign(std::move(name), value(1));
                skip_space();
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                expect('}');
                break;
            }
        }
        skip_space();
        if (pos_ != text_.size()) {
            fail("text after the object");
        }
        return members;
    }

  private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("malformed JSON at byte " + std::to_string(pos_) + ": " + what);
    }

    // Gives a null character at the end of the text, so callers can compare without a bounds
    // check.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    // Moves on only after a match, so a failure reports the offset of the offending byte.
    void expect(char c) {
        if (peek() != c) {
            fail(std::string("expected '") + c + "'");
        }
        ++pos_;
    }

    void skip_space() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    // The value starting here; a nested value is skipped and returned as an empty text.
    std::string value(int depth) {
        if (depth > k_max_depth) {
            fail("nested too deeply");
        }
        const char c = peek();
        if (c == '"') {
            return string_value();
        }
        if (c == '{' || c == '[') {
            skip_container(depth);
            return {};
        }
        return scalar();
    }

    // Starts with the cursor on the opening bracket and ends just past the closing one. It calls
    // value for each element to check it and move the cursor; the returned texts are thrown away.
    void skip_container(int depth) {
        const char close = peek() == '{' ? '}' : ']';
        const bool is_object = close == '}';
        ++pos_;
        skip_space();
        if (peek() == close) {
            ++pos_;
            return;
        }
        for (;;) {
            skip_space();
            if (is_object) {
                string_value();
                skip_space();
                expect(':');
                skip_space();
            }
            value(depth + 1);
            skip_space();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            expect(close);
            return;
        }
    }

    // Words are matched by their leading characters alone: truex yields true here, and the caller
    // then fails on the x, where it needs a comma or a closing bracket.
    std::string scalar() {
        const std::size_t start = pos_;
        for (const std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(pos_, word.size()) == word) {
                pos_ += word.size();
                return std::string(word);
            }
        }
        if (peek() == '-') {
            ++pos_;
        }
        const std::size_t digits = pos_;
        while (peek() >= '0' && peek() <= '9') {
            ++pos_;
        }
        // Counted from after the sign, so a lone minus is refused, as is any character that starts
        // no value.
        if (pos_ == digits) {
            fail("expected a value");
        }
        if (peek() == '.') {
            ++pos_;
            skip_digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') {
                ++pos_;
            }
            skip_digits();
        }
        // The number is returned as its source text, so 1.5e+3 keeps its form and no numeric range
        // applies.
        return std::string(text_.substr(start, pos_ - start));
    }

    void skip_digits() {
        const std::size_t start = pos_;
        while (peek() >= '0' && peek() <= '9') {
            ++pos_;
        }
        if (pos_ == start) {
            fail("expected a digit");
        }
    }

    std::string string_value() {
        expect('"');
        std::string decoded;
        for (;;) {
            // Compares the position instead of calling peek, which cannot tell the end of the text
            // from a null byte inside the string.
            if (pos_ >= text_.size()) {
                fail("unterminated string");
            }
            const char c = text_[pos_++];
            if (c == '"') {
                return decoded;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                fail("control character in a string");
            }
            if (c != '\\') {
                decoded += c;
                continue;
            }
            const char escape = peek();
            ++pos_;
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    decoded += escape;
                    break;
                case 'b':
                    decoded += '\b';
                    break;
                case 'f':
                    decoded += '\f';
                    break;
                case 'n':
                    decoded += '\n';
                    break;
                case 'r':
                    decoded += '\r';
                    break;
                case 't':
                    decoded += '\t';
                    break;
                case 'u':
                    append_utf8(decoded, code_point());
                    break;
                default:
                    // Undoes the step past the escape, so the error names that byte. This also
                    // covers a backslash at the very end, where peek gave a null character and
                    // pos_ went one beyond the size.
                    --pos_;
                    fail("unknown escape");
            }
        }
    }

    // Takes exactly four digits, highest first, so the result is at most 0xffff: 00e9 runs through
    // 0, 0, 14 and 233.
    std::uint32_t hex4() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                fail("expected a hexadecimal digit");
            }
            value = value * 16 + digit;
            ++pos_;
        }
        return value;
    }

    // After "\u": one code point, joining a surrogate pair; a lone surrogate becomes U+FFFD.
    std::uint32_t code_point() {
        const std::uint32_t first = hex4();
        if (first >= 0xd800 && first <= 0xdbff && text_.substr(pos_, 2) == "\\u") {
            const std::size_t before = pos_;
            pos_ += 2;
            const std::uint32_t second = hex4();
            if (second >= 0xdc00 && second <= 0xdfff) {
                // Each half carries ten bits above the base 0x10000: d83d and de00 give 0x10000 +
                // 0xf400 + 0x200 = 0x1f600.
                return 0x10000 + ((first - 0xd800) << 10) + (second - 0xdc00);
            }
            pos_ = before;
        }
        if (first >= 0xd800 && first <= 0xdfff) {
            return 0xfffd;
        }
        return first;
    }

    // Puts the high bits in the lead byte and six bits in each byte after it: 0xe9 becomes 0xc0 |
    // 3 = 0xc3, then 0x80 | 0x29 = 0xa9. code_point hands over no surrogates and at most 0x10ffff,
    // so four bytes are enough.
    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xc0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xe0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }

    std::string_view text_;
    // Index of the next unread byte, and the offset that fail reports.
    std::size_t pos_ = 0;
};

}  // namespace

std::map<std::string, std::string> json_object_members(std::string_view text) {
    return Reader(text).object_members();
}

}  // namespace vesk
