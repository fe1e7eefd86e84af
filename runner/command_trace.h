// The text that shows one run of a child process to a user: a line that repeats it in the
// user's shell, and its streams as escaped text.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "platform/shell.h"

namespace runner {

// The bytes of one stream that a trace shows at most; the rest is counted, not shown.
inline constexpr std::size_t k_trace_stream_limit = 4096;

// `text` as one word of a POSIX shell: unchanged when it holds only letters, digits and
// `@%+=:,./_-` (and is not empty), otherwise in single quotes with each single quote written
// as '\''.
std::string posix_shell_quote(std::string_view text);

// `text` as one argument on a cmd.exe line that the program's runtime reads back unchanged:
// unchanged when it holds none of space, tab, " & | < > ( ) ^ , ; = ! and is not empty,
// otherwise in double quotes, where cmd.exe leaves those alone, with the runtime's escapes for
// double quotes and the backslashes before them. cmd.exe itself ignores those escapes, expands
// %NAME% even in quotes and ends its line at a line feed, which is why repeat_line never gives
// it a text holding a double quote, % or a control character.
std::string cmd_quote(std::string_view text);

// One line that repeats `command` with `input` on its standard input.
//
// POSIX shell: `printf '<input>' | env -u NAME NAME=value ... program args`, the environment
// changes reduced to the last one of each name (env reads removals before settings), the input
// as a printf format whose leading -, if any, is escaped. Without input, `< /dev/null` ends the
// line instead of the pipe, or nothing when the command inherits its standard input: the line
// then reads the standard input of the shell it is pasted into. A program holding = goes through
// `/bin/sh -c 'exec "$0" "$@"'`, since env (or the shell) would take it for an assignment.
//
// cmd.exe: `set "NAME=value" & set "NAME=" & ... program args`, the changes in their order; cmd
// has no way to pipe arbitrary bytes, so `<nul` ends the line when there is no input (unless the
// standard input is inherited), and the input, if any, is left to the trace's own stdin line.
// When the program, an argument or a change holds a double quote, % or a control character, no
// line would do only that run: the line says so (`cannot be pasted into cmd, argument 2 holds a
// double quote; escaped: ...`) and shows every text in double quotes with backslash as \\ and
// those characters as \xNN.
std::string repeat_line(const platform::Command& command, const std::optional<std::string>& input,
                        platform::Shell shell);

// `bytes` as a double-quoted text: valid UTF-8 that prints stays as it is; backslash, double
// quote, line feed, carriage return and tab become \\ \" \n \r \t; any other byte below 0x20,
// 0x7f and every byte of an invalid sequence become \xNN. Only the first `limit` bytes are shown;
// a cut stream ends with ` (N more bytes not shown)`.
std::string shown_bytes(std::string_view bytes, std::size_t limit = k_trace_stream_limit);

// A run's time as seconds with three decimals: "0.042s".
std::string seconds_text(std::chrono::steady_clock::duration elapsed);

}  // namespace runner
