// A strict reader of one JSON text, for tests: says whether the text is JSON and which keys
// its top-level object has, in order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner::testing {

// The keys of the object that `text` holds, in the order written; nullopt when `text` is not
// exactly one JSON object (white space around it allowed) or repeats a key.
std::optional<std::vector<std::string>> json_object_keys(std::string_view text);

}  // namespace runner::testing
