// Just enough JSON for perch records: quoting a string, and reading the top-level members of an
// object that may come from another writer (any spacing, any member order, nested values).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vesk {

// `text` as a JSON string literal, quotes included; control characters become \u00XX.
std::string json_quote(std::string_view text);

// The top-level members of a JSON object: strings decoded to UTF-8, numbers and the literals
// true, false and null as written; nested objects and arrays are checked and skipped.
// Throws std::runtime_error naming the offset of the first malformed byte.
std::map<std::string, std::string> json_object_members(std::string_view text);

}  // namespace vesk
