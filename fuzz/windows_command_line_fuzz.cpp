// libFuzzer target: any program and arguments through the Windows command lines. A line for a
// program reads back by the C runtime's rules to the very program and arguments; a line for a
// batch file is refused or reads back under cmd.exe's rules as the same program with one
// parameter per argument, and %* handed on to a program reads back to the arguments.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/windows_command_parsers.h"
#include "platform/windows_command_line.h"

namespace {

bool holds(std::string_view text, char c) {
    return text.find(c) != std::string_view::npos;
}

void check_program_line(const std::string& program, const std::vector<std::string>& arguments) {
    const std::optional<std::string> line = platform::windows_command_line(program, arguments);
    bool carries_nul = holds(program, '\0');
    for (const std::string& argument : arguments) {
        carries_nul = carries_nul || holds(argument, '\0');
    }
    fuzz::require(line.has_value() == !(carries_nul || holds(program, '"')),
                  "a line is refused only for a NUL or a double quote in the program");
    if (!line) {
        return;
    }
    std::vector<std::string> expected{program};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    fuzz::require(fuzz::crt_split_command_line(*line) == expected,
                  "the runtime reads the program and the arguments back");
}

void check_batch_line(const std::string& program, const std::vector<std::string>& arguments) {
    std::string line;
    try {
        line = platform::batch_command_line(program, arguments);
    } catch (const std::invalid_argument&) {
        return;
    }
    const std::optional<fuzz::BatchCall> call = fuzz::cmd_read_batch_call(line);
    fuzz::require(call.has_value(), "cmd.exe reads the line as one call of the batch file");
    fuzz::require(call->program == program, "cmd.exe reads the batch file's name back");
    fuzz::require(call->parameters.size() == arguments.size(),
                  "each argument is one parameter of the batch file");
    fuzz::require(fuzz::crt_split_arguments(call->all_parameters) == arguments,
                  "%* handed to a program reads back to the arguments");
}

}  // namespace

// The first byte of the input cuts the rest into the program and its arguments.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty()) {
        return 0;
    }
    std::vector<std::string> pieces = fuzz::split(input.substr(1), input.front());
    const std::string program = pieces.front();
    pieces.erase(pieces.begin());
    check_program_line(program, pieces);
    check_batch_line(program, pieces);
    return 0;
}
