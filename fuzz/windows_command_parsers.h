// Readers of Windows command lines written from the documented rules, to check the lines the
// suite builds: the C runtime's split into argv, and cmd.exe's reading of a batch-file call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// argv as the C runtime builds it from `line`: the program (up to white space outside double
// quotes, no escapes), then the arguments.
std::vector<std::string> crt_split_command_line(std::string_view line);

// The arguments the C runtime reads from `text`: white space separates them outside double
// quotes; 2n backslashes and a quote give n backslashes and toggle quoting, 2n+1 give n and a
// literal quote; "" inside quotes is a literal quote; other backslashes are literal.
std::vector<std::string> crt_split_arguments(std::string_view text);

// One batch file called by cmd.exe, as the batch file sees it.
struct BatchCall {
    std::string program;                  // the file, its double quotes removed
    std::vector<std::string> parameters;  // %1 ..., double quotes kept
    std::string all_parameters;           // %*
};

// How `cmd.exe /d /v:OFF /s /c "..."` runs its command: with /s the first and the last double
// quote after /c go, and the rest is one command whose parameters are separated by space, tab,
// comma, semicolon and equals outside double quotes. nullopt when cmd.exe would read more than
// that: one of & | < > ( ) ^ outside quotes, a % anywhere, a line break, or other switches.
std::optional<BatchCall> cmd_read_batch_call(std::string_view line);

}  // namespace fuzz
