/*
 * Keeps one compiled std::regex behind a pointer to a type defined only here, so code that
 * includes the header needs no regex header. The constructor compiles the pattern once, and the
 * const methods run it over the caller's view in place. Where groups are returned, one helper
 * copies them into strings, so a result outlives the text it came from.
 */
#include "runner/testing/text_pattern.h"

#include <regex>

namespace runner::testing {

struct TextPattern::Compiled {
    std::regex regex;
};

namespace {

// A group that took no part in the match becomes an empty string, so an index still equals its
// group number: (a)|(b) on "b" gives "b", "", "b".
std::vector<std::string> groups_of(const std::match_results<std::string_view::const_iterator>& m) {
    std::vector<std::string> groups;
    groups.reserve(m.size());
    for (const auto& group : m) {
        groups.emplace_back(group.str());
    }
    return groups;
}

}  // namespace

// A malformed pattern throws std::regex_error from here.
TextPattern::TextPattern(std::string_view pattern)
    : compiled_(
          std::make_unique<const Compiled>(Compiled{std::regex(pattern.begin(), pattern.end())})) {}

// Defaulted here, where Compiled is complete, as unique_ptr needs in order to delete it. A
// moved-from pattern holds null and must not match anything until it is assigned to again.
TextPattern::TextPattern(TextPattern&&) noexcept = default;
TextPattern& TextPattern::operator=(TextPattern&&) noexcept = default;
TextPattern::~TextPattern() = default;

bool TextPattern::matches(std::string_view text) const {
    return std::regex_match(text.begin(), text.end(), compiled_->regex);
}

bool TextPattern::found_in(std::string_view text) const {
    return std::regex_search(text.begin(), text.end(), compiled_->regex);
}

std::optional<std::vector<std::string>> TextPattern::match(std::string_view text) const {
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_match(text.begin(), text.end(), m, compiled_->regex)) {
        return std::nullopt;
    }
    return groups_of(m);
}

std::optional<std::vector<std::string>> TextPattern::search(std::string_view text) const {
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_search(text.begin(), text.end(), m, compiled_->regex)) {
        return std::nullopt;
    }
    return groups_of(m);
}

std::vector<std::vector<std::string>> TextPattern::search_all(std::string_view text) const {
    std::vector<std::vector<std::string>> all;
    using Iterator = std::regex_iterator<std::string_view::const_iterator>;
    // Empty matches count too, and the iterator moves on past them: a* on "ba" gives "", "a" and
    // "".
    for (Iterator it(text.begin(), text.end(), compiled_->regex), end; it != end; ++it) {
        all.push_back(groups_of(*it));
    }
    return all;
}

std::string TextPattern::replace(std::string_view text, std::string_view replacement) const {
    std::string out;
    std::regex_replace(std::back_inserter(out), text.begin(), text.end(), compiled_->regex,
                       std::string(replacement));
    return out;
}

}  // namespace runner::testing
