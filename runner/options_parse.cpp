/*
 * Splits an argument list into options with their raw values and filters, driven by one static
 * table that also carries the help wording. parse_args hands the list to a Parser, whose loop
 * sends each argument to the long or the short form or keeps it as a filter. Both forms look the
 * name up in the table and record the occurrence in ParsedArgs under the option's id. The first
 * syntax error ends the walk; repeats are looked for only after a walk without errors. Values stay
 * uninterpreted text here, so a bad number or colour passes.
 */
#include "runner/options_parse.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace runner {

namespace {

const std::string& time_thresholds_help() {
    static const std::string text =
        "The thresholds come from the variables NATIVE_VESK_TIME_UNIT, "
        "NATIVE_VESK_TIME_INTEGRATION and NATIVE_VESK_TIME_DOCTEST (unit, integration and "
        "documentation tests).\n"
        "Each is written `VARIABLE=WARN_TIME,CRITICAL_TIME`, both times in milliseconds: "
        "`NATIVE_VESK_TIME_UNIT=500,2000` means a warn time of 0.5 seconds and a critical time "
        "of 2 seconds.\n";
    return text;
}

// The rows have to stand in the order of OptionId, since option_spec uses an id's number as the
// index: `help` is the ninth id, number 8, and must be the ninth row. The compiler does not check
// this, so a new option goes into the enum and the table at the same place.
std::vector<OptionSpec> make_table() {
    // OptionSpec::help is only a view, so the concatenated texts have to outlive the table.
    // Without `static` the rows would point at strings destroyed on return; the other rows view
    // literals, which last for the whole run.
    static const std::string report_time_help = "Show execution time of each test.\n" +
                                                time_thresholds_help() +
                                                "Not available for --format=terse";
    static const std::string ensure_time_help =
        "Treat excess of the test execution time limit as error.\n" + time_thresholds_help() +
        "`CRITICAL_TIME` here means the limit that should not be exceeded by test.";
    using enum OptionKind;
    return {
        {OptionId::include_ignored, '\0', "include-ignored", flag, "",
         "Run ignored and not ignored tests", true},
        {OptionId::ignored, '\0', "ignored", flag, "", "Run only ignored tests", true},
        {OptionId::force_run_in_process, '\0', "force-run-in-process", flag, "",
         "Force test cases to run in-process when the suite is built to abort on failure", true},
        {OptionId::exclude_should_panic, '\0', "exclude-should-panic", flag, "",
         "Leave out test cases that are expected to fail (a ShouldPanic other than no)", true},
        {OptionId::test, '\0', "test", flag, "", "Run tests and not benchmarks", true},
        {OptionId::bench, '\0', "bench", flag, "", "Run benchmarks instead of tests", true},
        {OptionId::list, '\0', "list", flag, "", "List all tests and benchmarks", true},
        {OptionId::fail_fast, '\0', "fail-fast", flag, "",
         "Don't start new tests after the first failure", true},
        {OptionId::help, 'h', "help", flag, "", "Display this message", true},
        {OptionId::logfile, '\0', "logfile", value, "PATH",
         "Write logs to the specified file (deprecated)", true},
        {OptionId::no_capture, '\0', "no-capture", flag, "",
         "don't capture stdout/stderr of each task, allow printing directly", true},
        {OptionId::test_threads, '\0', "test-threads", value, "n_threads",
         "Number of threads used for running tests in parallel", true},
        {OptionId::skip, '\0', "skip", repeatable, "FILTER",
         "Skip tests whose names contain FILTER (this flag can be used multiple times)", true},
        {OptionId::quiet, 'q', "quiet", flag, "",
         "Display one character per test instead of one line. Alias to --format=terse", true},
        {OptionId::exact, '\0', "exact", flag, "", "Exactly match filters rather than by substring",
         true},
        {OptionId::color, '\0', "color", value, "auto|always|never",
         "Configure coloring of output:\n"
         "auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
         "always = always colorize output;\n"
         "never  = never colorize output;",
         true},
        {OptionId::format, '\0', "format", value, "pretty|terse|json|junit",
         "Configure formatting of output:\n"
         "pretty = Print verbose output;\n"
         "terse  = Display one character per test;\n"
         "json   = Output a json document;\n"
         "junit  = Output a JUnit document",
         true},
        {OptionId::show_output, '\0', "show-output", flag, "",
         "Show captured stdout of successful tests", true},
        {OptionId::unstable, 'Z', "", value, "unstable-options",
         "Enable the flags of the development channel (only while NATIVE_VESK_UNSTABLE is "
         "set):\n"
         "unstable-options = Allow use of experimental features",
         true},
        {OptionId::report_time, '\0', "report-time", flag, "", report_time_help, true},
        {OptionId::ensure_time, '\0', "ensure-time", flag, "", ensure_time_help, true},
        {OptionId::shuffle, '\0', "shuffle", flag, "", "Run tests in random order", true},
        {OptionId::shuffle_seed, '\0', "shuffle-seed", value, "SEED",
         "Run tests in random order; seed the random number generator with SEED", true},
        {OptionId::nocapture, '\0', "nocapture", flag, "", "Deprecated, use `--no-capture`", false},
    };
}

const OptionSpec* find_long(std::string_view name) {
    const auto table = option_table();
    const auto found = std::find_if(table.begin(), table.end(), [&](const OptionSpec& definition) {
        // `--=x` asks for an empty name. Without the first test it would match the row of `Z`,
        // which has no long name.
        return !definition.long_name.empty() && definition.long_name == name;
    });
    return found == table.end() ? nullptr : &*found;
}

const OptionSpec* find_short(std::string_view name) {
    const auto table = option_table();
    const auto found = std::find_if(table.begin(), table.end(), [&](const OptionSpec& definition) {
        // `name` is one whole character and may have several bytes, and such a name matches no
        // row. The test for '\0' keeps a zero byte from matching the rows that have no short name.
        return name.size() == 1 && definition.short_name != '\0' &&
               definition.short_name == name[0];
    });
    return found == table.end() ? nullptr : &*found;
}

// The length of the character starting `text`, so that an unknown non-ASCII letter in a cluster
// is named whole in the error. A byte that does not start a sequence stands alone.
std::size_t character_length(std::string_view text) {
    // `text` must not be empty, as its first byte is read here. The cast matters where char is
    // signed: 0xC3 would otherwise be negative and fail each comparison below.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = 3;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    }
    // A sequence cut off at the end of the argument is shortened to the bytes left: a lone 0xC3
    // asks for 2 and gets 1, so the caller's remove_prefix stays within the text.
    return std::min(length, text.size());
}

std::string quoted_option(std::string_view name) {
    return "'" + std::string(name) + "'";
}

SyntaxError unrecognized(std::string_view name) {
    return {"Unrecognized option: " + quoted_option(name)};
}

SyntaxError missing_argument(std::string_view name) {
    return {"Argument to option " + quoted_option(name) + " missing"};
}

// Walks the argument list once; each step consumes an argument and perhaps the next one.
class Parser {
  public:
    // Only a view of the list is kept, so the strings must outlive the parser.
    explicit Parser(std::span<const std::string> args) : args_(args) {}

    std::variant<ParsedArgs, SyntaxError> run() {
        while (next_ < args_.size()) {
            // next_ moves on before the argument is examined, so that an option needing a value
            // finds it at next_.
            const std::string& arg = args_[next_++];
            std::optional<SyntaxError> error;
            if (arg == "--") {
                while (next_ < args_.size()) {
                    parsed_.add_filter(args_[next_++]);
                }
            } else if (arg.size() >= 2 && arg.starts_with("--")) {
                error = long_option(std::string_view(arg).substr(2));
            } else if (arg.size() >= 2 && arg[0] == '-') {
                // A lone `-` is too short for this branch and becomes a filter.
                error = short_cluster(std::string_view(arg).substr(1));
            } else {
                parsed_.add_filter(arg);
            }
            if (error) {
                return *error;
            }
        }
        if (auto error = duplicated()) {
            return *error;
        }
        // parsed_ is a member, which a plain return would copy into the variant.
        return std::move(parsed_);
    }

  private:
    std::optional<SyntaxError> long_option(std::string_view body) {
        // Only the first `=` splits: `--skip=a=b` gives the value `a=b`. Without one, `equals` is
        // npos and substr takes the whole body as the name.
        const std::size_t equals = body.find('=');
        const std::string_view name = body.substr(0, equals);
        const OptionSpec* definition = find_long(name);
        if (definition == nullptr) {
            return unrecognized(name);
        }
        if (equals != std::string_view::npos) {
            // The presence of `=` decides, not the text after it: `--nocapture=` is refused, while
            // `--shuffle-seed=` records an empty value and does not reach for the next argument.
            if (definition->kind == OptionKind::flag) {
                return SyntaxError{"Option " + quoted_option(name) + " does not take an argument"};
            }
            parsed_.add(definition->id, std::string(body.substr(equals + 1)));
            return std::nullopt;
        }
        return take_value(*definition, name);
    }

    std::optional<SyntaxError> short_cluster(std::string_view letters) {
        while (!letters.empty()) {
            const std::string_view name = letters.substr(0, character_length(letters));
            letters.remove_prefix(name.size());
            const OptionSpec* definition = find_short(name);
            if (definition == nullptr) {
                return unrecognized(name);
            }
            // The rest of the cluster is the value, even if its letters name options. With nothing
            // left, as in `-qZ`, take_value goes to the next argument instead.
            if (definition->kind != OptionKind::flag && !letters.empty()) {
                parsed_.add(definition->id, std::string(letters));
                return std::nullopt;
            }
            if (auto error = take_value(*definition, name)) {
                return error;
            }
        }
        return std::nullopt;
    }

    // A flag records its occurrence; an option with a value takes the next argument, whatever
    // it looks like.
    std::optional<SyntaxError> take_value(const OptionSpec& definition, std::string_view name) {
        if (definition.kind == OptionKind::flag) {
            // The empty value still adds an entry, which is what given() and the check for repeats
            // count.
            parsed_.add(definition.id, "");
            return std::nullopt;
        }
        if (next_ == args_.size()) {
            return missing_argument(name);
        }
        parsed_.add(definition.id, args_[next_++]);
        return std::nullopt;
    }

    // Checked once the whole list is read, in help order, so the error does not depend on
    // where the second occurrence stands.
    std::optional<SyntaxError> duplicated() const {
        for (const OptionSpec& definition : option_table()) {
            // Counted per id, so `-q --quiet` is a repeat, while `--nocapture --no-capture` is
            // not.
            if (definition.kind != OptionKind::repeatable &&
                parsed_.values(definition.id).size() > 1) {
                // The long name is preferred whichever form was typed: `-hh` is reported as
                // 'help'. Only `Z` falls back to its letter.
                const std::string name = definition.long_name.empty()
                                             ? std::string(1, definition.short_name)
                                             : std::string(definition.long_name);
                return SyntaxError{"Option " + quoted_option(name) + " given more than once"};
            }
        }
        return std::nullopt;
    }

    std::span<const std::string> args_;
    std::size_t next_ = 0;
    ParsedArgs parsed_;
};

}  // namespace

// Built on the first call and not changed afterwards, so spans and pointers into it stay valid.
std::span<const OptionSpec> option_table() {
    static const std::vector<OptionSpec> table = make_table();
    return table;
}

const OptionSpec& option_spec(OptionId id) {
    return option_table()[static_cast<std::size_t>(id)];
}

const std::vector<std::string>& ParsedArgs::values(OptionId id) const {
    return values_[static_cast<std::size_t>(id)];
}

// A null pointer means not given; an option given as `--color=` yields a pointer to an empty
// string. add() to the same option may move the strings and leave the pointer dangling.
const std::string* ParsedArgs::value(OptionId id) const {
    const auto& given = values(id);
    return given.empty() ? nullptr : &given.front();
}

void ParsedArgs::add(OptionId id, std::string value) {
    values_[static_cast<std::size_t>(id)].push_back(std::move(value));
}

std::variant<ParsedArgs, SyntaxError> parse_args(std::span<const std::string> args) {
    return Parser(args).run();
}

}  // namespace runner
