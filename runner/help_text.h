// The help output: usage line, one block per option and the closing notes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runner/options_parse.h"

namespace runner {

// Column at which help texts start, and the width they are filled to.
inline constexpr std::size_t help_text_column = 24;
inline constexpr std::size_t help_text_width = 54;

// One option's block, without a line feed at the end: the head ("    -h, --help ",
// "        --skip FILTER") padded to the text column, or broken onto its own line when it
// reaches it, then the help text filled word by word.
std::string option_block(const OptionSpec& definition);

// The whole help output. Without a program name the usage line shows "...".
std::string help_text(std::optional<std::string_view> program_name);

}  // namespace runner
