// Compiled terminal capability descriptions: finding one for a terminal name and reading it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace runner::format {

// A description that cannot be read or is malformed.
class TermInfoError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Looks up an environment variable; nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The capabilities of one terminal, by their short names ("colors", "setaf").
struct TermInfo {
    std::vector<std::string> names;
    std::map<std::string, bool, std::less<>> booleans;
    std::map<std::string, int, std::less<>> numbers;
    std::map<std::string, std::string, std::less<>> strings;

    std::optional<int> number(std::string_view name) const;
    const std::string* string(std::string_view name) const;
};

// The bytes of a compiled description, in the legacy (16-bit numbers) or the extended-number
// (32-bit numbers) format, with the optional section of user-defined capabilities. Throws
// TermInfoError.
TermInfo parse_terminfo(std::string_view bytes);

// Reads and parses the file at `path`. Throws TermInfoError.
TermInfo read_terminfo(const std::filesystem::path& path);

// The directories to search, in order: $TERMINFO; then the elements of $TERMINFO_DIRS (an empty
// one stands for /usr/share/terminfo) or, without it, $HOME/.terminfo and the system places.
std::vector<std::filesystem::path> terminfo_search_dirs(const EnvLookup& env);

// The first existing file for `term` in the search directories, looked for under the name's
// first character and then under that character's code in lower-case hex ("x/" then "78/").
std::optional<std::filesystem::path> find_terminfo(std::string_view term, const EnvLookup& env);

}  // namespace runner::format
