// A regular expression (ECMAScript grammar) for tests that mask or pick apart report text.
// std::regex is instantiated only in this module's source: instantiated in a test source, it
// costs several seconds of every sanitizer build of that source.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner::testing {

class TextPattern {
  public:
    explicit TextPattern(std::string_view pattern);
    TextPattern(TextPattern&&) noexcept;
    TextPattern& operator=(TextPattern&&) noexcept;
    ~TextPattern();

    // Whether the pattern matches the whole of `text`.
    bool matches(std::string_view text) const;
    // Whether the pattern matches somewhere in `text`.
    bool found_in(std::string_view text) const;
    // The groups of a match of the whole of `text` (index 0 is the whole match).
    std::optional<std::vector<std::string>> match(std::string_view text) const;
    // The groups of the first match in `text` (index 0 is the whole match).
    std::optional<std::vector<std::string>> search(std::string_view text) const;
    // The groups of every match in `text`, in order.
    std::vector<std::vector<std::string>> search_all(std::string_view text) const;
    // `text` with every match replaced by `replacement` ($1 and so on name groups).
    std::string replace(std::string_view text, std::string_view replacement) const;

  private:
    struct Compiled;
    std::unique_ptr<const Compiled> compiled_;
};

}  // namespace runner::testing
