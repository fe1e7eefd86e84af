// Perch ids become directory names, so every id is checked before a path is built from it.
//
// The rules are the same on every system, since a store may be shared between systems: an id
// that Windows would read as a device, or as another id (it drops a final dot or space, and
// ignores case), is refused everywhere.
#pragma once

#include <optional>
#include <string>

namespace vesk {

// Why `id` cannot name a perch, or nullopt when it can.
std::optional<std::string> perch_id_problem(const std::string& id);

// Throws Error (exit 1) when `id` is empty, "." or "..", holds a path separator, a control
// character or a character that file names cannot hold (<>:"|?*), ends with a dot or a
// space, or names a Windows device (NUL, CON, COM1, LPT1.txt, ...).
void check_perch_id(const std::string& id);

// Whether `a` and `b` differ in case only, ASCII letters compared without regard to case:
// a file system that ignores case would give them one directory.
bool same_ignoring_case(const std::string& a, const std::string& b);

// The error for `id`, refused for `problem`: "vesk: invalid perch id ...".
std::string invalid_id_message(const std::string& id, const std::string& problem);

// `text` with control characters and bytes above 0x7e written as \xNN, for error messages.
std::string printable(const std::string& text);

}  // namespace vesk
