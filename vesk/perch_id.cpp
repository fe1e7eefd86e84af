#include "vesk/perch_id.h"

#include <cstdio>

#include "vesk/error.h"

namespace vesk {

namespace {

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

}  // namespace

std::string printable(const std::string& text) {
    std::string shown;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_control(c) || c > 0x7e) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        } else {
            shown += ch;
        }
    }
    return shown;
}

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
        if (ch == ':') {
            return "it holds a colon";
        }
        if (is_control(static_cast<unsigned char>(ch))) {
            return "it holds a control character";
        }
    }
    return std::nullopt;
}

void check_perch_id(const std::string& id) {
    if (const auto problem = perch_id_problem(id)) {
        throw Error("vesk: invalid perch id \"" + printable(id) + "\": " + *problem);
    }
}

}  // namespace vesk
