// Perch ids become directory names, so every id is checked before a path is built from it.
#pragma once

#include <optional>
#include <string>

namespace vesk {

// Why `id` cannot name a perch, or nullopt when it can.
std::optional<std::string> perch_id_problem(const std::string& id);

// Throws Error (exit 1) when `id` is empty, "." or "..", or holds a path separator ('/' or
// '\\'), a drive or stream separator (':') or a control character.
void check_perch_id(const std::string& id);

// `text` with control characters and bytes above 0x7e written as \xNN, for error messages.
std::string printable(const std::string& text);

}  // namespace vesk
