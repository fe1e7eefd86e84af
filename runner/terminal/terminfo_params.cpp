/*
 * Expands a parameterized capability string into the bytes to send to a terminal. expand_params
 * builds an Expander for one call; run() copies plain characters and hands each % sequence to
 * operation(), which works on a stack: parameters and constants are pushed, operators pop and
 * push, and output operators pop and append. Conditionals build no tree: branches not taken are
 * passed over by moving the read position. Bad input throws ParamError, and the partial output is
 * lost with the object.
 */
#include "runner/terminal/terminfo_params.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace runner::format {
namespace {

// The widest field a format may ask for: descriptions use a few columns, and a wider field is a
// broken or hostile one that would fill memory with padding.
constexpr std::size_t k_widest_field = 1024;

// The width or precision that `digits` give, refused when it passes k_widest_field.
void check_field(std::string_view digits) {
    // Leading zeros are not counted, so "0001024" is accepted. With no digits, or zeros only,
    // `first` equals the size and nothing is left to check.
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    // The length is tested first, so std::stoul gets at most four digits and cannot go out of
    // range. 1024 passes, 1025 is refused by value and 10000 by length.
    if (digits.size() - first > 4 ||
        (digits.size() > first && std::stoul(std::string(digits.substr(first))) > k_widest_field)) {
        throw ParamError("format field wider than " + std::to_string(k_widest_field) + ": " +
                         std::string(digits));
    }
}

// Good for one run, since run() moves the output away and leaves the position at the end. The
// capability is only viewed, so its characters must outlive the object; parameters are copied,
// because %i changes them.
class Expander {
  public:
    Expander(std::string_view capability, std::span<const Param> params) : cap_(capability) {
        // Has to come before the copy, which would otherwise write past the nine places. Places
        // without an argument keep a default Param, so naming one with %p is not an error in
        // itself.
        if (params.size() > params_.size()) {
            throw ParamError("more than 9 parameters");
        }
        std::copy(params.begin(), params.end(), params_.begin());
    }

    std::string run() {
        // A % as the very last character is not copied: operation() asks for its operator and
        // next() throws. Values left on the stack at the end are ignored.
        while (pos_ < cap_.size()) {
            const char c = cap_[pos_++];
            if (c == '%') {
                operation();
            } else {
                out_ += c;
            }
        }
        return std::move(out_);
    }

  private:
    char next(const char* what) {
        if (pos_ >= cap_.size()) {
            throw ParamError(std::string("capability ends inside ") + what);
        }
        return cap_[pos_++];
    }

    // Nothing is converted between numbers and strings: the value is popped, and the wrong kind
    // throws.
    int pop_int() {
        const Param value = pop();
        if (const int* number = std::get_if<int>(&value)) {
            return *number;
        }
        throw ParamError("a string where a number is needed");
    }

    std::string pop_string() {
        Param value = pop();
        if (std::string* text = std::get_if<std::string>(&value)) {
            return std::move(*text);
        }
        throw ParamError("a number where a string is needed");
    }

    Param pop() {
        if (stack_.empty()) {
            throw ParamError("stack underflow");
        }
        Param value = std::move(stack_.back());
        stack_.pop_back();
        return value;
    }

    void push(Param value) { stack_.push_back(std::move(value)); }

    // Returns a reference so that %P can assign through it and %g can read. 'a' to 'z' and 'A' to
    // 'Z' are separate sets, so %Pa and %PA do not disturb each other.
    Param& variable(char name) {
        if (name >= 'a' && name <= 'z') {
            return dynamic_[static_cast<std::size_t>(name - 'a')];
        }
        if (name >= 'A' && name <= 'Z') {
            return static_[static_cast<std::size_t>(name - 'A')];
        }
        throw ParamError(std::string("bad variable name '") + name + "'");
    }

    // Runs one sequence whose % has already been consumed. For "%p1%{8}%<" with parameter 5 it is
    // called three times: it pushes 5, pushes 8, then replaces both with 1, which a following %t
    // would take as true.
    void operation() {
        const char op = next("an operator");
        switch (op) {
            case '%':
                out_ += '%';
                return;
            case 'c':
                // Only the low byte survives: 65 appends 'A', and so does 321, which is 256 + 65.
                out_ += static_cast<char>(pop_int());
                return;
            case 'p': {
                const char digit = next("%p");
                if (digit < '1' || digit > '9') {
                    throw ParamError(std::string("bad parameter number '") + digit + "'");
                }
                // Pushes a copy, so the same parameter can be used again later in the string.
                push(params_[static_cast<std::size_t>(digit - '1')]);
                return;
            }
            case 'P':
                variable(next("%P")) = pop();
                return;
            case 'g':
                push(variable(next("%g")));
                return;
            case '\'': {
                const char constant = next("a character constant");
                if (next("a character constant") != '\'') {
                    throw ParamError("unterminated character constant");
                }
                // Goes through unsigned char, so a constant of 0x80 or more is pushed as 128 to
                // 255 and not as a negative number.
                push(static_cast<int>(static_cast<unsigned char>(constant)));
                return;
            }
            case '{':
                push(integer_constant());
                return;
            case 'l':
                push(static_cast<int>(pop_string().size()));
                return;
            case 'i':
                // Changes the stored parameters, not the stack: "%i%p1%d" with 4 prints 5, but a
                // value pushed before %i keeps its old number. Strings are left alone.
                for (std::size_t i = 0; i < 2; ++i) {
                    if (int* number = std::get_if<int>(&params_[i])) {
                        *number = binary('+', *number, 1);
                    }
                }
                return;
            case '!':
                push(pop_int() == 0 ? 1 : 0);
                return;
            case '~':
                push(~pop_int());
                return;
            // Neither marker does anything when run. The condition after %? is ordinary stack
            // code, and %; is met this way at the end of the branch that was executed; only
            // skip_branch() gives them meaning.
            case '?':
            case ';':
                return;
            case 't':
                // On zero, reading resumes after the matching %e, or after %; when there is no
                // else part. The else part may hold a condition and %t of its own, which is how
                // else-if chains work without further code.
                if (pop_int() == 0) {
                    skip_branch(true);
                }
                return;
            case 'e':
                // Reached only at the end of a taken then-part.
                skip_branch(false);
                return;
            default:
                break;
        }
        if (std::string_view("+-*/m&|^=<>AO").find(op) != std::string_view::npos) {
            // The top of the stack is the right operand, so "%p1%p2%-" with 7 and 2 gives 5.
            // Swapping the two pops would reverse subtraction, division and the comparisons.
            const int right = pop_int();
            const int left = pop_int();
            push(binary(op, left, right));
            return;
        }
        if (std::string_view("doxXs:# .0123456789").find(op) != std::string_view::npos) {
            // The character just read is already part of the format, perhaps a width digit or the
            // conversion itself, so it is given back for formatted() to read from the start.
            --pos_;
            formatted();
            return;
        }
        throw ParamError(std::string("unknown operator %") + op);
    }

    int integer_constant() {
        bool negative = false;
        if (pos_ < cap_.size() && cap_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        // The magnitude of the smallest int is one more than that of the largest.
        const std::int64_t limit =
            static_cast<std::int64_t>(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
        std::int64_t value = 0;
        // The limit is checked after each digit, so `value` is never above it before the next
        // multiplication and cannot overflow 64 bits. "%{}" gives 0. With a 32-bit int,
        // -2147483648 is accepted and 2147483648 is refused.
        for (char c = next("%{"); c != '}'; c = next("%{")) {
            if (c < '0' || c > '9') {
                throw ParamError("bad integer constant");
            }
            value = value * 10 + (c - '0');
            if (value > limit) {
                throw ParamError("integer constant out of range");
            }
        }
        return static_cast<int>(negative ? -value : value);
    }

    // Comparisons and logical operators give 1 or 0, which %t can test directly. The final case
    // stands for 'O' only because operation() passes no other unlisted operator.
    static int binary(char op, int left, int right) {
        // Unsigned arithmetic wraps instead of overflowing.
        const auto l = static_cast<unsigned>(left);
        const auto r = static_cast<unsigned>(right);
        switch (op) {
            case '+':
                return static_cast<int>(l + r);
            case '-':
                return static_cast<int>(l - r);
            case '*':
                return static_cast<int>(l * r);
            case '/':
                // Both excluded cases are undefined in C++: a zero divisor, and the smallest int
                // divided by -1, whose quotient does not fit. They give 0 here, and the remainder
                // below does the same.
                return right == 0 || (left == std::numeric_limits<int>::min() && right == -1)
                           ? 0
                           : left / right;
            case 'm':
                return right == 0 || (left == std::numeric_limits<int>::min() && right == -1)
                           ? 0
                           : left % right;
            case '&':
                return left & right;
            case '|':
                return left | right;
            case '^':
                return left ^ right;
            case '=':
                return left == right;
            case '<':
                return left < right;
            case '>':
                return left > right;
            case 'A':
                return left != 0 && right != 0;
            default:  // 'O'
                return left != 0 || right != 0;
        }
    }

    // %[[:]flags][width[.precision]][doxXs]
    void formatted() {
        std::string flags;
        // The colon makes '-' and '+' available as flags, since %- and %+ alone are arithmetic.
        // "%:-5.2s" gives the flag "-", the width "5" and the precision ".2".
        if (cap_[pos_] == ':') {
            ++pos_;
            while (pos_ < cap_.size() &&
                   std::string_view("-+# ").find(cap_[pos_]) != std::string_view::npos) {
                flags += cap_[pos_++];
            }
        } else {
            while (pos_ < cap_.size() && (cap_[pos_] == '#' || cap_[pos_] == ' ')) {
                flags += cap_[pos_++];
            }
        }
        std::string width;
        // A leading zero stays in the width text, so in "%02d" it reaches snprintf as the
        // zero-padding flag and 7 prints as 07.
        while (pos_ < cap_.size() && cap_[pos_] >= '0' && cap_[pos_] <= '9') {
            width += cap_[pos_++];
        }
        check_field(width);
        std::string precision;
        if (pos_ < cap_.size() && cap_[pos_] == '.') {
            ++pos_;
            while (pos_ < cap_.size() && cap_[pos_] >= '0' && cap_[pos_] <= '9') {
                precision += cap_[pos_++];
            }
            check_field(precision);
            // The dot is stored with the digits, and a dot alone becomes ".0", so an empty text
            // can mean that no precision was given.
            precision = "." + (precision.empty() ? "0" : precision);
        }
        const char conversion = next("a format");
        if (conversion == 's') {
            append_string(pop_string(), flags.find('-') != std::string::npos, width, precision);
            return;
        }
        // Together with the filtered flags and digits, this guarantees that the format built below
        // has exactly one conversion, and one that matches the argument passed to snprintf.
        if (std::string_view("doxX").find(conversion) == std::string_view::npos) {
            throw ParamError(std::string("bad format conversion '") + conversion + "'");
        }
        const std::string format = "%" + flags + width + precision + conversion;
        const int value = pop_int();
        const unsigned as_unsigned = static_cast<unsigned>(value);
        auto print = [&](char* buffer, std::size_t size) {
            // %d needs a signed argument and the other three an unsigned one, so with a 32-bit int
            // -1 prints as ffffffff under %x.
            return conversion == 'd' ? std::snprintf(buffer, size, format.c_str(), value)
                                     : std::snprintf(buffer, size, format.c_str(), as_unsigned);
        };
        // The first call writes nothing and returns the length without the NUL, hence the extra
        // place in the buffer, which is not appended to the output.
        const int length = print(nullptr, 0);
        if (length < 0) {
            throw ParamError("bad format " + format);
        }
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        print(buffer.data(), buffer.size());
        out_.append(buffer.data(), static_cast<std::size_t>(length));
    }

    void append_string(std::string text, bool left, const std::string& width,
                       const std::string& precision) {
        if (!precision.empty()) {
            // The precision is a maximum: text is cut but never extended. With the width 5 and the
            // precision 2, "abc" becomes "ab" and then gets three spaces, after it when `left` is
            // set and before it otherwise.
            text.resize(std::min<std::size_t>(text.size(), std::stoul(precision.substr(1))));
        }
        const std::size_t min_width = width.empty() ? 0 : std::stoul(width);
        const std::string fill(min_width > text.size() ? min_width - text.size() : 0, ' ');
        out_ += left ? text + fill : fill + text;
    }

    // Skips to the end of the current branch: to the matching %e (when `stop_at_else`) or %;,
    // stepping over nested conditionals. The end of the string also ends the branch.
    void skip_branch(bool stop_at_else) {
        int depth = 0;
        while (pos_ < cap_.size()) {
            if (cap_[pos_++] != '%' || pos_ >= cap_.size()) {
                continue;
            }
            // Takes the operator together with its %, so the second % of "%%" cannot be mistaken
            // for the start of another sequence.
            const char op = cap_[pos_++];
            if (op == '?') {
                ++depth;
            } else if (op == ';') {
                // At depth 0 this closes the conditional being skipped; deeper down it closes a
                // nested one. An %e inside a nested conditional is likewise passed over, because
                // it belongs to that one.
                if (depth == 0) {
                    return;
                }
                --depth;
            } else if (op == 'e' && depth == 0 && stop_at_else) {
                return;
            } else if (op == '\'') {
                // Steps over the quoted character and its closing quote. Otherwise the % in %'%'
                // would pair with the quote after it. In a cut-off string this can put pos_ past
                // the end, which the loop conditions and next() treat as the end.
                pos_ += 2;
            }
        }
    }

    std::string_view cap_;
    std::size_t pos_ = 0;
    std::array<Param, 9> params_{};
    std::vector<Param> stack_;
    // The variables belong to the Expander, so neither set carries values from one expand_params
    // call to the next.
    std::array<Param, 26> dynamic_{};
    std::array<Param, 26> static_{};
    std::string out_;
};

}  // namespace

std::string expand_params(std::string_view capability, std::span<const Param> params) {
    return Expander(capability, params).run();
}

}  // namespace runner::format
