#include "runner/format/machine_text.h"

#include <charconv>
#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "runner/utf8.h"

namespace runner::format {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t found = text.find(from); found != std::string::npos;
         found = text.find(from, start)) {
        result.append(text, start, found - start);
        result.append(to);
        start = found + from.size();
    }
    result.append(text, start);
    text = std::move(result);
}

// Turns the digits and exponent of a shortest round-trip form ("1.2e-06", "9e+09") into plain
// decimal notation with the same digits.
std::string without_exponent(std::string_view shortest) {
    const std::size_t e = shortest.find('e');
    if (e == std::string_view::npos) {
        return std::string(shortest);
    }
    std::string_view mantissa = shortest.substr(0, e);
    std::string sign;
    if (!mantissa.empty() && mantissa.front() == '-') {
        sign = "-";
        mantissa.remove_prefix(1);
    }
    std::string digits;
    int point = 0;  // digits before the decimal point
    bool seen_point = false;
    for (char c : mantissa) {
        if (c == '.') {
            seen_point = true;
        } else {
            digits.push_back(c);
            if (!seen_point) {
                ++point;
            }
        }
    }
    int exponent = 0;
    std::string_view exponent_text = shortest.substr(e + 1);
    if (!exponent_text.empty() && exponent_text.front() == '+') {
        exponent_text.remove_prefix(1);
    }
    const auto parsed = std::from_chars(exponent_text.data(),
                                        exponent_text.data() + exponent_text.size(), exponent);
    if (parsed.ec != std::errc{}) {
        throw std::logic_error("unexpected floating-point form: " + std::string(shortest));
    }
    point += exponent;
    std::string result = sign;
    if (point <= 0) {
        result += "0.";
        result.append(static_cast<std::size_t>(-point), '0');
        result += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        result += digits;
        result.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        result.append(digits, 0, static_cast<std::size_t>(point));
        result += '.';
        result.append(digits, static_cast<std::size_t>(point));
    }
    return result;
}

// `bytes` as text an XML document may hold: invalid UTF-8 and the characters XML 1.0 forbids
// (all below U+0020 but tab, line feed and carriage return; U+FFFE and U+FFFF) become U+FFFD.
// Captured output often holds such characters (terminal escapes); left in, they make the whole
// document unreadable to every XML parser.
std::string xml_text(std::string_view bytes) {
    constexpr std::string_view k_replacement = "\xEF\xBF\xBD";
    const std::string valid = decode_utf8_lossy(bytes);
    const std::string_view text = valid;
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            out += k_replacement;
        } else if (text.substr(i, 3) == "\xEF\xBF\xBE" || text.substr(i, 3) == "\xEF\xBF\xBF") {
            // In valid UTF-8 these three bytes can only be the whole of U+FFFE or U+FFFF.
            out += k_replacement;
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::string json_escape(std::string_view text) {
    static constexpr char k_hex[] = "0123456789abcdef";
    const std::string valid = decode_utf8_lossy(text);
    std::string out;
    out.reserve(valid.size());
    for (const char c : valid) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    out += "\\u00";
                    out += k_hex[byte >> 4];
                    out += k_hex[byte & 0xf];
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string xml_attribute_escape(std::string_view text) {
    const std::string valid = xml_text(text);
    std::string out;
    out.reserve(valid.size());
    for (const char c : valid) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            // A reader turns raw white space in an attribute into spaces; references it keeps.
            case '\n':
                out += "&#xA;";
                break;
            case '\r':
                out += "&#xD;";
                break;
            case '\t':
                out += "&#x9;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string cdata_form(std::string_view bytes) {
    std::string text = xml_text(bytes);
    replace_all(text, "]]>", "]]]]><![CDATA[>");
    replace_all(text, "<?", "<]]><![CDATA[?");
    // Each line gets a section of its own, the line breaks become references between them: a
    // reader takes a raw carriage return for a line feed, even inside a section. An empty line
    // between two breaks needs no section; the first and the last always have one. Deciding this
    // per line, not by searching the result for empty sections, keeps a section opener that the
    // text itself holds.
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find_first_of("\r\n", start);
        const std::string_view line = std::string_view(text).substr(start, end - start);
        const bool first = start == 0;
        const bool last = end == std::string::npos;
        if (!line.empty() || first || last) {
            out += "<![CDATA[";
            out += line;
            out += "]]>";
        }
        if (last) {
            return out;
        }
        out += text[end] == '\n' ? "&#xA;" : "&#xD;";
        start = end + 1;
    }
}

std::string format_seconds_shortest(std::chrono::nanoseconds duration) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
    const auto nanos = duration - whole;
    const double seconds =
        static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    if (written.ec != std::errc{}) {
        throw std::logic_error("cannot format a duration");
    }
    return without_exponent(
        std::string_view(buffer, static_cast<std::size_t>(written.ptr - buffer)));
}

}  // namespace runner::format
