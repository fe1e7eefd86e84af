/*
 * Turns a command line, together with a few environment variables, into a RunOptions record, an
 * error or a note that help was shown. read_options parses the arguments, answers a syntax error
 * or a help request at once, and otherwise hands over to a Reader. The Reader settles first
 * whether unstable options are unlocked, because later steps consult that flag, and then fills the
 * record step by step. Faults in option values come back as OptionsError, malformed variables as
 * EnvironmentError. Environment and output are reached through OptionsContext, so a caller can
 * replace them.
 */
#include "runner/options.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "platform/environment.h"
#include "runner/console_write.h"
#include "runner/help_text.h"
#include "runner/options_parse.h"
#include "runner/utf8.h"

namespace runner {

namespace {

// Being set is enough to permit -Z unstable-options, whatever the value, even "0"; the switch
// itself must still be given.
constexpr std::string_view unlock_variable = "NATIVE_VESK_UNSTABLE";
constexpr std::string_view nocapture_variable = "NATIVE_VESK_NOCAPTURE";
constexpr std::string_view shuffle_variable = "NATIVE_VESK_SHUFFLE";
constexpr std::string_view shuffle_seed_variable = "NATIVE_VESK_SHUFFLE_SEED";
// The three time variables hold "WARN,CRITICAL" in whole milliseconds, for example "100,200".
constexpr std::string_view time_unit_variable = "NATIVE_VESK_TIME_UNIT";
constexpr std::string_view time_integration_variable = "NATIVE_VESK_TIME_INTEGRATION";
constexpr std::string_view time_doctest_variable = "NATIVE_VESK_TIME_DOCTEST";

// An unsigned 64-bit decimal number with an optional leading "+", or the reason it is not one.
// Characters are read from the left, so the first fault found is the one reported.
std::variant<std::uint64_t, std::string> parse_number(std::string_view text) {
    if (text.empty()) {
        return std::string("cannot parse integer from empty string");
    }
    std::string_view digits = text;
    if (digits.front() == '+') {
        digits.remove_prefix(1);
    }
    // Catches a lone "+". A second sign, as in "++5", fails in the loop as an invalid digit.
    if (digits.empty()) {
        return std::string("invalid digit found in string");
    }
    std::uint64_t number = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::string("invalid digit found in string");
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since the unsigned product would wrap silently. With number at
        // 1844674407370955161, digit 5 gives exactly the 64-bit maximum and passes; for digit 6
        // the bound drops to 1844674407370955160 and the number is refused.
        if (number > (max - digit) / 10) {
            return std::string("number too large to fit in target type");
        }
        number = number * 10 + digit;
    }
    return number;
}

// Times are compared with durations in nanoseconds; beyond the milliseconds that nanoseconds can
// hold they are as good as infinite.
std::chrono::milliseconds to_milliseconds(std::uint64_t value) {
    // The cast truncates, so converting the result back to nanoseconds cannot overflow. With
    // 64-bit nanoseconds the cap is 9223372036854 ms.
    constexpr auto max =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds::max());
    return value > static_cast<std::uint64_t>(max.count())
               ? max
               : std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(value));
}

// Builds the refusal shared by flags, options and formats: what is the kind of thing refused, name
// its spelling without dashes.
std::string locked(std::string_view what, std::string_view name) {
    return "The \"" + std::string(name) + "\" " + std::string(what) +
           " is only accepted on the development channel with -Z unstable-options (which needs " +
           std::string(unlock_variable) + " set)";
}

// Turns the parsed arguments into the record, check by check in a fixed order; the first
// error ends the reading.
class Reader {
  public:
    // Keeps references only, so both arguments must outlive the Reader.
    Reader(const ParsedArgs& parsed, const OptionsContext& context)
        : parsed_(parsed), context_(context) {}

    // Never HelpShown: help is handled before the reading.
    OptionsResult read() {
        // Has to come first: it sets unstable_, which the checks below read.
        if (auto error = unstable_switch()) {
            return *error;
        }
        // The list order decides which flag is named when several are given while locked.
        // Shuffling, its seed and the json and junit formats are checked in their own steps.
        for (const OptionId id :
             {OptionId::force_run_in_process, OptionId::exclude_should_panic, OptionId::fail_fast,
              OptionId::report_time, OptionId::ensure_time}) {
            if (!unstable_ && given(id)) {
                return OptionsError{locked("flag", option_spec(id).long_name)};
            }
        }
        options_.force_run_in_process = given(OptionId::force_run_in_process);
        options_.exclude_should_panic = given(OptionId::exclude_should_panic);
        options_.fail_fast = given(OptionId::fail_fast);
        if (auto error = time_options()) {
            return std::move(*error);
        }
        if (auto error = shuffle()) {
            return *error;
        }
        // The option goes before the variable, which is consulted only when the option is absent.
        if (auto error = shuffle_seed_from_option()) {
            return *error;
        }
        if (auto error = shuffle_seed_from_environment()) {
            return std::move(*error);
        }
        options_.exact = given(OptionId::exact);
        options_.list = given(OptionId::list);
        options_.skip = parsed_.values(OptionId::skip);
        options_.bench_benchmarks = given(OptionId::bench);
        // Tests run unless --bench is given alone: no switch means tests, --bench means benchmarks
        // only, and --bench with --test means both.
        options_.run_tests = !given(OptionId::bench) || given(OptionId::test);
        if (const std::string* path = parsed_.value(OptionId::logfile)) {
            options_.logfile = std::filesystem::path(*path);
        }
        if (given(OptionId::include_ignored) && given(OptionId::ignored)) {
            return OptionsError{
                "the options --include-ignored and --ignored are mutually exclusive"};
        }
        options_.run_ignored = given(OptionId::include_ignored) ? RunIgnored::include
                               : given(OptionId::ignored)       ? RunIgnored::only
                                                                : RunIgnored::exclude;
        options_.filters = parsed_.filters();
        // Either spelling of the option or the variable is enough, and none of them needs
        // unlocking.
        options_.nocapture = given(OptionId::nocapture) || given(OptionId::no_capture) ||
                             switched_on(nocapture_variable);
        // The steps run in this order, so a bad thread count is reported before a bad color. The
        // format must be settled before the log file warning below, which picks its stream by it.
        for (auto step : {&Reader::test_threads, &Reader::color, &Reader::format}) {
            if (auto error = (this->*step)()) {
                return *error;
            }
        }
        options_.show_output = given(OptionId::show_output);
        // Comes after the last check that can fail, so a reading that ends in an error prints no
        // warning.
        if (options_.logfile) {
            // A machine-readable report must begin with its own first byte, so there the
            // warning goes to standard error, on a line of its own.
            if (options_.format == OutputFormat::json || options_.format == OutputFormat::junit) {
                context_.write_stderr("warning: `--logfile` is deprecated\n");
            } else {
                context_.write_stdout("warning: `--logfile` is deprecated");
            }
        }
        // Moves the record out, so read() is good for one call per Reader.
        return std::move(options_);
    }

  private:
    bool given(OptionId id) const { return parsed_.given(id); }

    // A variable whose value is not valid UTF-8 counts as unset.
    std::optional<std::string> variable(std::string_view name) const {
        std::optional<std::string> value = context_.get_env(name);
        if (value && !is_valid_utf8(*value)) {
            return std::nullopt;
        }
        return value;
    }

    // Anything but exactly "0" switches on, so "false" and "00" do too; an unset variable is off.
    bool switched_on(std::string_view name) const {
        const std::optional<std::string> value = variable(name);
        return value && *value != "0";
    }

    std::optional<OptionsError> unstable_switch() {
        const std::string* value = parsed_.value(OptionId::unstable);
        if (value == nullptr) {
            return std::nullopt;
        }
        // Checked before the value, so while the variable is unset even a misspelt -Z value gets
        // the message about the channel.
        if (!variable(unlock_variable)) {
            return OptionsError{"the option `Z` is only accepted on the development channel; set " +
                                std::string(unlock_variable) + " to enable it"};
        }
        if (*value != "unstable-options") {
            return OptionsError{"Unrecognized option to `Z`"};
        }
        unstable_ = true;
        return std::nullopt;
    }

    // A malformed variable stops run control: the thresholds cannot be guessed.
    std::variant<TimeThreshold, EnvironmentError> threshold(std::string_view name,
                                                            TimeThreshold fallback) const {
        // An unset variable yields the fallback unchanged.
        const std::optional<std::string> value = variable(name);
        if (!value) {
            return fallback;
        }
        // Splits at the first comma only. "1,2,3" gives "1" and "2,3", and the second part is then
        // refused because a comma is not a digit; a space after the comma is refused likewise.
        const std::size_t comma = value->find(',');
        if (comma == std::string::npos) {
            return EnvironmentError{"Duration variable " + std::string(name) +
                                        " expected to have 2 numbers separated by comma, but got " +
                                        *value,
                                    std::source_location::current()};
        }
        std::uint64_t times[2] = {};
        const std::string_view parts[2] = {std::string_view(*value).substr(0, comma),
                                           std::string_view(*value).substr(comma + 1)};
        for (int i = 0; i < 2; ++i) {
            auto number = parse_number(parts[i]);
            if (!std::holds_alternative<std::uint64_t>(number)) {
                return EnvironmentError{"Duration value in variable " + std::string(name) +
                                            " is expected to be a number, but got " +
                                            std::string(parts[i]),
                                        std::source_location::current()};
            }
            times[i] = std::get<std::uint64_t>(number);
        }
        // Compares the raw numbers, before to_milliseconds caps them. Equal values pass, and
        // capping cannot reverse their order.
        if (times[0] > times[1]) {
            return EnvironmentError{
                "Test execution warn time should be less or equal to the critical time",
                std::source_location::current()};
        }
        return TimeThreshold{to_milliseconds(times[0]), to_milliseconds(times[1])};
    }

    std::optional<EnvironmentError> time_options() {
        // Without either flag the time variables are not read at all, so a malformed one does no
        // harm then.
        if (!given(OptionId::report_time) && !given(OptionId::ensure_time)) {
            return std::nullopt;
        }
        TimeOptions time;
        time.report_times = given(OptionId::report_time);
        time.enforce_time_limits = given(OptionId::ensure_time);
        // Pairs a variable with a pointer into the local record. The default threshold found there
        // serves as the fallback and is then overwritten in place.
        for (const auto& [name, threshold_of_kind] :
             {std::pair{time_unit_variable, &time.unit},
              std::pair{time_integration_variable, &time.integration},
              std::pair{time_doctest_variable, &time.doctest}}) {
            auto read = threshold(name, *threshold_of_kind);
            if (auto* error = std::get_if<EnvironmentError>(&read)) {
                return std::move(*error);
            }
            *threshold_of_kind = std::get<TimeThreshold>(read);
        }
        // Stored only once all three variables have been read, so an error leaves no half-filled
        // time options behind.
        options_.time_options = time;
        return std::nullopt;
    }

    // While locked, the flag is an error but the variable is ignored without a word, so an
    // environment that sets it does not break ordinary runs.
    std::optional<OptionsError> shuffle() {
        if (!unstable_) {
            if (given(OptionId::shuffle)) {
                return OptionsError{locked("flag", "shuffle")};
            }
            return std::nullopt;
        }
        options_.shuffle = given(OptionId::shuffle) || switched_on(shuffle_variable);
        return std::nullopt;
    }

    // Sets the seed only; it does not turn shuffling on.
    std::optional<OptionsError> shuffle_seed_from_option() {
        const std::string* option = parsed_.value(OptionId::shuffle_seed);
        if (option == nullptr) {
            return std::nullopt;
        }
        if (!unstable_) {
            return OptionsError{locked("option", "shuffle-seed")};
        }
        auto number = parse_number(*option);
        // The reason from parse_number is passed on: "12x" ends in "(error: invalid digit found in
        // string)".
        if (auto* reason = std::get_if<std::string>(&number)) {
            return OptionsError{"argument for --shuffle-seed must be a number (error: " + *reason +
                                ")"};
        }
        options_.shuffle_seed = std::get<std::uint64_t>(number);
        return std::nullopt;
    }

    // Read only when unlocked and no option gave the seed.
    std::optional<EnvironmentError> shuffle_seed_from_environment() {
        if (!unstable_ || parsed_.value(OptionId::shuffle_seed) != nullptr) {
            return std::nullopt;
        }
        // A malformed seed stops the reading even if shuffling is off, since options_.shuffle is
        // not consulted here.
        if (const std::optional<std::string> value = variable(shuffle_seed_variable)) {
            auto number = parse_number(*value);
            if (!std::holds_alternative<std::uint64_t>(number)) {
                return EnvironmentError{std::string(shuffle_seed_variable) + " is `" + *value +
                                            "`, should be a number.",
                                        std::source_location::current()};
            }
            options_.shuffle_seed = std::get<std::uint64_t>(number);
        }
        return std::nullopt;
    }

    // Without the option, options_.test_threads keeps its initial value, leaving the choice of a
    // count to whoever uses the record.
    std::optional<OptionsError> test_threads() {
        const std::string* value = parsed_.value(OptionId::test_threads);
        if (value == nullptr) {
            return std::nullopt;
        }
        auto number = parse_number(*value);
        if (auto* reason = std::get_if<std::string>(&number)) {
            return OptionsError{
                "argument for --test-threads must be a number > 0 (error: " + *reason + ")"};
        }
        // Tests the number rather than the text, so "00" and "+0" are refused as well.
        if (std::get<std::uint64_t>(number) == 0) {
            return OptionsError{"argument for --test-threads must not be 0"};
        }
        options_.test_threads = static_cast<std::size_t>(std::get<std::uint64_t>(number));
        return std::nullopt;
    }

    // Values must match exactly, so "Always" is an error.
    std::optional<OptionsError> color() {
        const std::string* value = parsed_.value(OptionId::color);
        if (value == nullptr || *value == "auto") {
            options_.color = ColorConfig::auto_color;
        } else if (*value == "always") {
            options_.color = ColorConfig::always;
        } else if (*value == "never") {
            options_.color = ColorConfig::never;
        } else {
            return OptionsError{"argument for --color must be auto, always, or never (was " +
                                *value + ")"};
        }
        return std::nullopt;
    }

    std::optional<OptionsError> format() {
        const std::string* value = parsed_.value(OptionId::format);
        if (value == nullptr) {
            // --quiet matters only here: an explicit --format overrides it, so --quiet with
            // --format=pretty stays pretty.
            options_.format = given(OptionId::quiet) ? OutputFormat::terse : OutputFormat::pretty;
        } else if (*value == "pretty") {
            options_.format = OutputFormat::pretty;
        } else if (*value == "terse") {
            options_.format = OutputFormat::terse;
        } else if (*value == "json" || *value == "junit") {
            // The lock is checked only for names that are recognised; an unknown format gets the
            // list of valid ones, locked or not.
            if (!unstable_) {
                return OptionsError{locked("format", *value)};
            }
            options_.format = *value == "json" ? OutputFormat::json : OutputFormat::junit;
        } else {
            return OptionsError{"argument for --format must be pretty, terse, json or junit (was " +
                                *value + ")"};
        }
        return std::nullopt;
    }

    const ParsedArgs& parsed_;
    const OptionsContext& context_;
    // Set only by unstable_switch(), once both the variable and the right -Z value are present.
    bool unstable_ = false;
    // Filled as the steps succeed and handed out only at the end of read(); after an error the
    // partial record is dropped.
    RunOptions options_;
};

}  // namespace

OptionsResult read_options(std::span<const std::string> args, const OptionsContext& context) {
    // The program's name is not an option; an empty list reads like one without options.
    auto parsed = parse_args(args.empty() ? args : args.subspan(1));
    // Bad syntax wins over help: the arguments must parse before a help request is looked at.
    if (auto* error = std::get_if<SyntaxError>(&parsed)) {
        return OptionsError{std::move(error->message)};
    }
    // Refers into parsed, which lives until this function returns and so outlasts the Reader
    // below.
    const ParsedArgs& arguments = std::get<ParsedArgs>(parsed);
    // Answered before any value is checked, so --help together with an invalid --color value still
    // shows the help.
    if (arguments.given(OptionId::help)) {
        context.write_stdout(help_text(args.front()));
        return HelpShown{};
    }
    return Reader(arguments, context).read();
}

// Binds the context to the process environment and the console. The context is a local that the
// Reader only refers to, which works because the reading is over before this function returns.
OptionsResult read_options(std::span<const std::string> args) {
    const OptionsContext context{
        [](std::string_view name) { return platform::get_env(name); },
        [](std::string_view text) { write_stdout(text); },
        [](std::string_view text) { write_stderr(text); },
    };
    return read_options(args, context);
}

}  // namespace runner
