// Windows: a child's end by its exit code, naming the exception statuses a crash leaves.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "platform/process_ending.h"

namespace platform {
namespace {

// Unsigned 32-bit keys, to match the cast in describe_ending; a status with no entry here is
// reported as a plain decimal number.
constexpr std::pair<std::uint32_t, std::string_view> k_status_names[] = {
    {0x80000003, "breakpoint"},          {0xC0000005, "access violation"},
    {0xC000001D, "illegal instruction"}, {0xC0000094, "integer division by zero"},
    {0xC00000FD, "stack overflow"},      {0xC000013A, "ended by Ctrl+C"},
    {0xC0000135, "a DLL was not found"}, {0xC0000142, "a DLL failed to initialise"},
    {0xC0000374, "heap corruption"},     {0xC0000409, "stack buffer overrun or fast fail"},
};

}  // namespace

std::string describe_ending(ExitCode exit_code, Ending) {
    // Conversion to unsigned wraps modulo 2^32, so an exit code held as -1073741819 becomes
    // 0xC0000005 and finds its entry.
    const auto status = static_cast<std::uint32_t>(exit_code);
    for (const auto& [code, name] : k_status_names) {
        if (code == status) {
            // "0x", eight digits and the terminating NUL take 11 of the 16 bytes.
            std::array<char, 16> hex{};
            std::snprintf(hex.data(), hex.size(), "0x%08X", static_cast<unsigned>(code));
            return "exit code " + std::string(hex.data()) + " (" + std::string(name) + ")";
        }
    }
    // Prints the uncast value: -1 reads "exit code -1", not 4294967295.
    return "exit code " + std::to_string(exit_code);
}

}  // namespace platform
