/*
 * Turns the words of a command line into one handler call. A single table drives it all: the help
 * text, the name lookup, the operand limits and the accepted flags are read from the same rows. A
 * command line passes through lookup, then parsing into an Invocation, and only then reaches its
 * handler, whose return value becomes the exit code. Anything not understood on the way is thrown
 * as a usage error, so no handler runs on a rejected command line.
 */
#include "vesk/cli.h"

#include <ostream>
#include <span>

#include "vesk/commands.h"
#include "vesk/error.h"
#include "vesk/perch_id.h"

namespace vesk {

namespace {

using Handler = int (*)(Context&, const Invocation&);

struct CommandSpec {
    std::string_view name;      // one word, or "live" and a subcommand
    std::string_view synopsis;  // what follows "vesk" in usage texts
    std::size_t min_operands;
    // Inclusive limit, as is min_operands; flags do not count towards either.
    std::size_t max_operands;
    // Matched against the whole word, dashes included, so a flag cannot carry a value.
    std::vector<std::string_view> flags;
    Handler run;
};

const std::vector<CommandSpec>& commands() {
    // Built once, on the first call, and never changed, so pointers to its rows stay valid between
    // calls.
    static const std::vector<CommandSpec> table = {
        {"setup", "setup ID", 1, 1, {}, run_setup},
        {"list", "list", 0, 0, {}, run_list},
        {"stop", "stop ID | stop --all", 0, 1, {"--all"}, run_stop},
        {"cleanup-session", "cleanup-session", 0, 0, {}, run_cleanup_session},
        {"session-resume", "session-resume", 0, 0, {}, run_session_resume},
        {"reboot", "reboot [ID]", 0, 1, {}, run_reboot},
        {"deliver", "deliver RECIPIENT [SENDER] < BODY", 1, 2, {}, run_deliver},
        {"send", "send RECIPIENT [SENDER] [--deferred] < BODY", 1, 2, {"--deferred"}, run_send},
        {"reply", "reply RECIPIENT [OWN_ID] < BODY", 1, 2, {}, run_reply},
        {"poll", "poll ID [--setup] [--once]", 1, 1, {"--setup", "--once"}, run_poll},
        {"live commune", "live commune [ID] < BODY", 0, 1, {}, run_live_commune},
        {"live psyche-download", "live psyche-download [ID]", 0, 1, {}, run_live_psyche_download},
        {"live signoff", "live signoff [true|false]", 0, 1, {}, run_live_signoff},
    };
    return table;
}

void write_help(std::ostream& out) {
    out << "vesk: messages between agent sessions\n\ncommands:\n";
    for (const CommandSpec& command : commands()) {
        out << "  vesk " << command.synopsis << '\n';
    }
    out << "\nState lives in KVR_HOME (default: the home directory's .kvr).\n"
           "VESK_SESSION_ID names the caller's session; it finds the caller's perch when a\n"
           "command does not name it.\n";
}

const CommandSpec* find_command(std::string_view name) {
    for (const CommandSpec& command : commands()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

// Flags and operands may come in any order: for poll, "--once p1" and "p1 --once" both give the
// operand p1 and the flag --once. Operands are counted only after all words are sorted, so an
// unknown option is reported before a wrong count.
Invocation parse(const CommandSpec& command, std::span<const std::string> words) {
    Invocation invocation;
    invocation.synopsis = command.synopsis;
    bool operands_only = false;
    for (const std::string& word : words) {
        // Only the first "--" is dropped. Later words are operands even with a leading dash: "send
        // bob -- --deferred" gives the operands bob and --deferred, and no flag. A lone "-" is an
        // operand anywhere.
        if (!operands_only && word == "--") {
            operands_only = true;
        } else if (!operands_only && word.starts_with("-") && word.size() > 1) {
            bool known = false;
            for (const std::string_view flag : command.flags) {
                known = known || flag == word;
            }
            if (!known) {
                throw usage_error("unknown option " + printable(word), command.synopsis);
            }
            invocation.flags.insert(word);
        } else {
            invocation.operands.push_back(word);
        }
    }
    if (invocation.operands.size() < command.min_operands) {
        throw usage_error("missing operand", command.synopsis);
    }
    if (invocation.operands.size() > command.max_operands) {
        // The index max_operands is the first operand too many: "list x" allows 0, so operands[0],
        // x, is named.
        throw usage_error(
            "unexpected operand " + printable(invocation.operands[command.max_operands]),
            command.synopsis);
    }
    return invocation;
}

}  // namespace

std::vector<std::string> command_words(std::vector<std::string> arguments) {
    // Erasing begin() of an empty vector is undefined, hence the check.
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());
    }
    return arguments;
}

int run_cli(const std::vector<std::string>& words, Context& context) {
    if (words.empty()) {
        throw usage_error("no command given", "COMMAND [OPERAND...]");
    }
    // Handled before the lookup because help has no row in the table; further words are ignored.
    if (words[0] == "help" || words[0] == "--help" || words[0] == "-h") {
        write_help(context.out);
        return 0;
    }
    // Counts the words that form the command name: 2 for "live signoff true", which leaves "true"
    // as the operand.
    std::size_t taken = 1;
    std::string name = words[0];
    if (name == "live") {
        if (words.size() < 2) {
            throw usage_error("missing live subcommand",
                              "live commune|psyche-download|signoff ...");
        }
        name += " " + words[1];
        taken = 2;
    }
    const CommandSpec* command = find_command(name);
    if (command == nullptr) {
        throw usage_error("unknown command " + printable(name), "COMMAND [OPERAND...]");
    }
    // The checks above keep taken within words.size(), so the span is at worst empty.
    const std::span<const std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(taken),
                                            words.end());
    return command->run(context, parse(*command, rest));
}

}  // namespace vesk
