// libFuzzer target: any program, arguments, environment changes and standard input through the
// POSIX line of a trace. A shell reading the line runs the same program with the same arguments,
// the same environment changes and the same bytes on its standard input.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/posix_words.h"
#include "platform/process.h"
#include "runner/command_trace.h"

namespace {

// A variable's state after a command: its value, or nullopt when removed.
using Environment = std::map<std::string, std::optional<std::string>>;

struct ReadBack {
    std::string program;
    std::vector<std::string> arguments;
    Environment environment;
    std::string input;
    // No pipe and no redirection: the command reads the standard input of the shell.
    bool shares_input = false;
};

std::pair<std::string, std::string> assignment(const std::string& word) {
    const std::size_t equals = word.find('=');
    return {word.substr(0, equals), word.substr(equals + 1)};
}

// The command a shell runs for `words`: its own assignments, then the program and its
// arguments.
std::optional<ReadBack> read_command(const std::vector<fuzz::ShellWord>& words, ReadBack run) {
    std::size_t at = 0;
    for (; at < words.size() && words[at].is_assignment; ++at) {
        const auto [name, value] = assignment(words[at].text);
        run.environment[name] = value;
    }
    if (at == words.size()) {
        return std::nullopt;
    }
    run.program = words[at++].text;
    for (; at < words.size(); ++at) {
        run.arguments.push_back(words[at].text);
    }
    return run;
}

// The command that env runs for `run`: its removals (-u NAME) come before its settings
// (NAME=VALUE), and the first argument without = is the program; before the settings, any other
// word that starts with - is an option.
std::optional<ReadBack> through_env(ReadBack run) {
    const std::vector<std::string> words = std::move(run.arguments);
    run.arguments.clear();
    std::size_t at = 0;
    std::vector<std::string> removed;
    for (; at < words.size(); ++at) {
        if (words[at] == "-u" && at + 1 < words.size()) {
            removed.push_back(words[++at]);
        } else if (words[at] == "--") {
            ++at;
            break;
        } else if (words[at].starts_with('-')) {
            return std::nullopt;  // an option that changes more than the variables named
        } else {
            break;
        }
    }
    for (const std::string& name : removed) {
        run.environment[name] = std::nullopt;
    }
    for (; at < words.size() && words[at].find('=') != std::string::npos; ++at) {
        const auto [name, value] = assignment(words[at]);
        run.environment[name] = value;
    }
    if (at == words.size()) {
        return std::nullopt;
    }
    run.program = words[at++];
    run.arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(at), words.end());
    return run;
}

// The command that `sh -c 'exec "$0" "$@"' PROGRAM ARGS...` runs: PROGRAM with ARGS, whatever
// the program's name holds.
std::optional<ReadBack> through_sh_exec(ReadBack run) {
    if (run.program != "/bin/sh" || run.arguments.size() < 3 || run.arguments[0] != "-c" ||
        run.arguments[1] != "exec \"$0\" \"$@\"") {
        return std::nullopt;
    }
    run.program = run.arguments[2];
    run.arguments.erase(run.arguments.begin(), run.arguments.begin() + 3);
    return run;
}

// The run a shell makes of `line`: `printf ... | command`, `command < /dev/null`, or `command`
// alone, reading the shell's standard input.
std::optional<ReadBack> read_line(std::string_view line) {
    const std::optional<std::vector<fuzz::ShellWord>> words = fuzz::split_posix_words(line);
    if (!words) {
        return std::nullopt;
    }
    std::vector<std::vector<fuzz::ShellWord>> stages(1);
    for (const fuzz::ShellWord& word : *words) {
        if (word.is_operator && word.text == "|") {
            stages.emplace_back();
        } else {
            stages.back().push_back(word);
        }
    }
    ReadBack run;
    std::vector<fuzz::ShellWord> command = stages.back();
    if (stages.size() == 2) {
        const std::vector<fuzz::ShellWord>& printf_words = stages.front();
        // A format that starts with - printf would take for an option.
        if (printf_words.size() < 2 || printf_words[0].text != "printf" ||
            printf_words[1].text.starts_with('-')) {
            return std::nullopt;
        }
        std::vector<std::string> arguments;
        for (std::size_t i = 2; i < printf_words.size(); ++i) {
            arguments.push_back(printf_words[i].text);
        }
        const std::optional<std::string> input =
            fuzz::posix_printf(printf_words[1].text, arguments);
        if (!input) {
            return std::nullopt;
        }
        run.input = *input;
    } else if (stages.size() == 1 && command.size() >= 2 &&
               command[command.size() - 2].is_operator && command.back().text == "/dev/null") {
        command.resize(command.size() - 2);
    } else if (stages.size() == 1) {
        run.shares_input = true;
    } else {
        return std::nullopt;
    }
    for (const fuzz::ShellWord& word : command) {
        if (word.is_operator) {
            return std::nullopt;
        }
    }
    return read_command(command, run);
}

}  // namespace

// The input, cut at NUL bytes: a first piece whose first byte says whether there is standard
// input (bit 0) and whether the command inherits the standard input instead of a pipe (bit 1),
// and whose rest is that input (byte 0x01 standing for NUL), the program, then pieces that
// are arguments or, starting with '=', environment changes: "=NAME=VALUE" sets, "=NAME" removes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> pieces =
        fuzz::split(std::string_view(reinterpret_cast<const char*>(data), size), '\0');
    if (pieces.size() < 2 || pieces[0].empty()) {
        return 0;
    }
    std::optional<std::string> input;
    if ((pieces[0][0] & 1) != 0) {
        input = pieces[0].substr(1);
        for (char& c : *input) {
            c = c == '\x01' ? '\0' : c;
        }
    }
    const bool inherits_input = (pieces[0][0] & 2) != 0;
    platform::Command command(pieces[1]);
    command.stdin_mode(inherits_input ? platform::Stdio::inherit : platform::Stdio::piped);
    Environment expected_environment;
    for (std::size_t i = 2; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        if (!piece.starts_with('=')) {
            command.arg(piece);
            continue;
        }
        const std::size_t equals = piece.find('=', 1);
        const std::string name = piece.substr(1, equals - 1);
        if (name.empty()) {
            continue;
        }
        if (equals == std::string::npos) {
            command.env_remove(name);
            expected_environment[name] = std::nullopt;
        } else {
            command.env(name, piece.substr(equals + 1));
            expected_environment[name] = piece.substr(equals + 1);
        }
    }

    const std::string line = runner::repeat_line(command, input, platform::Shell::posix);
    const std::optional<ReadBack> run = read_line(line);
    fuzz::require(run.has_value(), "a shell reads the line as one command with its input");
    fuzz::require(run->input == input.value_or(""), "the shell gives the same standard input");
    fuzz::require(run->shares_input == (inherits_input && input.value_or("").empty()),
                  "the line shares the shell's standard input exactly when the run shares the "
                  "suite's");
    const auto same_command = [&](const std::optional<ReadBack>& candidate) {
        return candidate && candidate->program == command.program() &&
               candidate->arguments == command.args() &&
               candidate->environment == expected_environment;
    };
    // env and sh may be the program itself, or the ways to the environment changes and to a
    // program whose name env or the shell would take for an assignment.
    std::optional<ReadBack> through_env_run = run->program == "env" ? through_env(*run) : run;
    const std::optional<ReadBack> through_sh_run =
        through_env_run ? through_sh_exec(*through_env_run) : std::nullopt;
    fuzz::require(
        same_command(run) || same_command(through_env_run) || same_command(through_sh_run),
        "the shell runs the program with its arguments and environment changes");
    return 0;
}
