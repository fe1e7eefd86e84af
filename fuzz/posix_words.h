// A reader of one POSIX shell line, written from the shell's rules, to check the lines that the
// suite prints for a user to paste.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct ShellWord {
    std::string text;            // after quote removal
    bool is_operator = false;    // an unquoted | or <
    bool is_assignment = false;  // NAME=... with the name and the = unquoted: the shell assigns it
};

// The words of `line` after quote removal (single quotes, double quotes, backslash), with the
// operators | and < as words of their own. nullopt when the shell would do more than that with
// the line: an expansion ($, `, a glob, a leading ~, a brace or !), a comment, another operator
// or a line break.
std::optional<std::vector<ShellWord>> split_posix_words(std::string_view line);

// What printf writes for `format` and `arguments`: the escapes \\ \a \b \f \n \r \t \v and \ddd
// (one to three octal digits), %% and %s, the format used again while arguments remain. nullopt
// for anything else.
std::optional<std::string> posix_printf(std::string_view format,
                                        const std::vector<std::string>& arguments);

}  // namespace fuzz
