// Windows environment blocks, kept portable so that their rules are tested on every system.
#include "platform/environment_block.h"

#include <algorithm>

namespace platform {
namespace {

// Equality and sorting both fold through here, so names that compare equal also tie in the sort.
// Folding up rather than down matters for '_', which lies between 'Z' and 'a': "ab" sorts before
// "a_b" because 'B' < '_'.
wchar_t fold(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool folded_less(std::wstring_view left, std::wstring_view right) {
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                        [](wchar_t a, wchar_t b) { return fold(a) < fold(b); });
}

}  // namespace

std::wstring_view environment_entry_name(std::wstring_view entry) {
    // For "=C:=C:\work" the search skips index 0 and finds the '=' at 3, giving "=C:". The result
    // is a view into the caller's text and must not outlive it.
    const std::size_t equals = entry.find(L'=', 1);
    return equals == std::wstring_view::npos ? entry : entry.substr(0, equals);
}

bool same_environment_name(std::wstring_view left, std::wstring_view right) {
    // Passing both end iterators makes names of different length unequal, so a mere prefix never
    // matches.
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](wchar_t a, wchar_t b) { return fold(a) == fold(b); });
}

bool valid_environment_change(const WideEnvChange& change) {
    // The explicit length 2 keeps the NUL in the searched set; without it the literal would end at
    // '='.
    const bool valid_name = !change.name.empty() && change.name.find_first_of(std::wstring_view(
                                                        L"=\0", 2)) == std::wstring::npos;
    const bool valid_value = !change.value || change.value->find(L'\0') == std::wstring::npos;
    return valid_name && valid_value;
}

std::vector<std::wstring> parse_environment_block(const wchar_t* block) {
    std::vector<std::wstring> entries;
    while (*block != L'\0') {
        std::wstring entry(block);
        // Steps over the text and its NUL, 7 characters for "EMPTY=". This must precede the move,
        // which gives up the entry's contents.
        block += entry.size() + 1;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::wstring> apply_environment_changes(std::vector<std::wstring> entries,
                                                    std::span<const WideEnvChange> changes) {
    for (const WideEnvChange& change : changes) {
        // Erasing before appending lets a later change override an earlier one, and moves a
        // replaced variable to the end.
        std::erase_if(entries, [&](const std::wstring& entry) {
            return same_environment_name(environment_entry_name(entry), change.name);
        });
        if (change.value) {
            entries.push_back(change.name + L"=" + *change.value);
        }
    }
    return entries;
}

std::wstring environment_block(std::vector<std::wstring> entries) {
    // Being stable, the sort leaves entries with equal folded names in their given order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::wstring& a, const std::wstring& b) {
                         return folded_less(environment_entry_name(a), environment_entry_name(b));
                     });
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block.append(entry);
        block.push_back(L'\0');
    }
    // An empty environment still needs its terminating empty string after the (absent) entries.
    if (entries.empty()) {
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

}  // namespace platform
