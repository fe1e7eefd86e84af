// The environment of a Windows child: the parent's block with changes applied, as one block of
// UTF-16 "NAME=value" strings. Kept portable so that its rules are tested on every system.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One change in the child's environment, in the block's character type.
struct WideEnvChange {
    std::wstring name;
    std::optional<std::wstring> value;  // nullopt removes the variable
};

// The name of an entry: up to its first '=' after the first character, since the hidden
// per-drive entries such as "=C:=C:\work" begin with one.
std::wstring_view environment_entry_name(std::wstring_view entry);

// Windows compares variable names without regard to case; ASCII letters are folded here.
bool same_environment_name(std::wstring_view left, std::wstring_view right);

// Whether a change can be written into a block: a name that is not empty and holds neither '='
// nor NUL, and a value without NUL.
bool valid_environment_change(const WideEnvChange& change);

// The entries of a block: NUL-terminated strings, ended by an empty one.
std::vector<std::wstring> parse_environment_block(const wchar_t* block);

// `entries` with the changes applied in order: each removes every entry of the same name, and
// a set adds "NAME=value" with the name spelled as the change spells it.
std::vector<std::wstring> apply_environment_changes(std::vector<std::wstring> entries,
                                                    std::span<const WideEnvChange> changes);

// The block handed to CreateProcessW: the entries sorted by name without regard to case (the
// order Windows keeps its own blocks in), each ended by NUL, then one more NUL.
std::wstring environment_block(std::vector<std::wstring> entries);

}  // namespace platform
