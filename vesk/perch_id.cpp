/*
 * Decides whether an id may become a directory name and words the refusal when it may not.
 * perch_id_problem returns the first problem it meets as text, and check_perch_id throws that text
 * as an Error. invalid_id_message passes the id through printable, so raw control bytes do not
 * reach the message.
 */
#include "vesk/perch_id.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "vesk/error.h"

namespace vesk {

namespace {

// Taking an unsigned char keeps bytes from 0x80 up from turning negative and counting as control
// characters; UTF-8 letters depend on this.
bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Names that Windows opens as a device in any directory, with any extension.
constexpr std::array<std::string_view, 32> k_device_names = {
    "CON",  "PRN",         "AUX",         "NUL",         "CONIN$",      "CONOUT$", "COM0",
    "COM1", "COM2",        "COM3",        "COM4",        "COM5",        "COM6",    "COM7",
    "COM8", "COM9",        "COM\xc2\xb9", "COM\xc2\xb2", "COM\xc2\xb3", "LPT0",    "LPT1",
    "LPT2", "LPT3",        "LPT4",        "LPT5",        "LPT6",        "LPT7",    "LPT8",
    "LPT9", "LPT\xc2\xb9", "LPT\xc2\xb2", "LPT\xc2\xb3",
};

// The device `id` names on Windows: what comes before the first dot, without trailing spaces,
// is compared without regard to case.
std::optional<std::string_view> device_named(const std::string& id) {
    // Without a dot, find gives npos and the whole id is the stem. "NUL .txt" gives "NUL " and
    // then "NUL". A stem of spaces only becomes empty, because npos + 1 is 0.
    std::string stem = id.substr(0, id.find('.'));
    stem.erase(stem.find_last_not_of(' ') + 1);
    for (const std::string_view device : k_device_names) {
        if (same_ignoring_case(stem, std::string(device))) {
            return device;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string printable(const std::string& text) {
    std::string shown;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_control(c) || c > 0x7e) {
            // Room for a backslash, an x, two hex digits and the closing nul.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        } else {
            shown += ch;
        }
    }
    return shown;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
    // Passing both ends makes a difference in length count as unequal, so "COM10" does not match
    // "COM1".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

// The order of the checks picks the message: "..." is not caught as a directory name and is
// refused for its final dot.
std::optional<std::string> perch_id_problem(const std::string& id) {
    if (id.empty()) {
        return "it is empty";
    }
    if (id == "." || id == "..") {
        return "it names a directory, not a perch";
    }
    for (const char ch : id) {
        if (ch == '/' || ch == '\\') {
            return "it holds a path separator";
        }
        // The literal's closing nul is not part of the view, so a nul in the id falls through to
        // the control character check.
        if (std::string_view("<>:\"|?*").find(ch) != std::string_view::npos) {
            return std::string("it holds ") + ch + ", which a file name cannot hold";
        }
        if (is_control(static_cast<unsigned char>(ch))) {
            return "it holds a control character";
        }
    }
    // back() needs a non-empty id, which the first check ensures.
    if (id.back() == '.') {
        return "it ends with a dot";
    }
    if (id.back() == ' ') {
        return "it ends with a space";
    }
    if (const auto device = device_named(id)) {
        return "it names the Windows device " + printable(std::string(*device));
    }
    return std::nullopt;
}

std::string invalid_id_message(const std::string& id, const std::string& problem) {
    return "vesk: invalid perch id \"" + printable(id) + "\": " + problem;
}

void check_perch_id(const std::string& id) {
    if (const auto problem = perch_id_problem(id)) {
        throw Error(invalid_id_message(id, *problem));
    }
}

}  // namespace vesk
