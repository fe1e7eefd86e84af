/*
 * Checks the option reader from the raw argument list to the finished record, the help or an
 * error. read() runs read_options on a made-up environment and collects both output streams, so no
 * row depends on the real environment. Accepted lines are compared as text through describe(),
 * which turns a RunOptions into lines; rejected ones by their full message. The table tests share
 * one pattern: a row of input and expectation, a trace naming the row, then the checks. The help
 * is pinned twice, as one complete text and block by block through option_block.
 */
#include "runner/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "runner/help_text.h"
#include "runner/options_parse.h"

namespace runner {
namespace {

using Env = std::map<std::string, std::string>;

const Env unlocked = {{"NATIVE_VESK_UNSTABLE", "1"}};

struct Reading {
    OptionsResult result;
    std::string out;  // what went to standard output
    std::string err;  // what went to standard error
};

// Reads `args` after the program name "native_vesk", with `env` as the whole environment.
Reading read(std::vector<std::string> args, const Env& env = {}) {
    // `args` is the function's own copy, so the name goes in front without touching the table row
    // it came from.
    args.insert(args.begin(), "native_vesk");
    // The two writers below hold references to these strings, so they must live until read_options
    // has returned.
    std::string out;
    std::string err;
    const OptionsContext context{
        [&env](std::string_view name) -> std::optional<std::string> {
            const auto found = env.find(std::string(name));
            if (found == env.end()) {
                // Unset and empty differ: an empty NATIVE_VESK_NOCAPTURE turns capture off, while
                // an unset one changes nothing.
                return std::nullopt;
            }
            return found->second;
        },
        [&out](std::string_view text) { out += text; },
        [&err](std::string_view text) { err += text; },
    };
    OptionsResult result = read_options(args, context);
    return {std::move(result), std::move(out), std::move(err)};
}

std::string join(const std::vector<std::string>& items) {
    std::string text = "[";
    for (const auto& item : items) {
        // The text is longer than the bracket once something follows it, so the comma goes in
        // front of later items: `a` and `b` give `[a,b]`.
        text += (text.size() > 1 ? "," : "") + item;
    }
    return text + "]";
}

// Prints the bare tick counts without a unit, warn time first: 200 and 300 give `200/300`.
std::string describe(const TimeThreshold& pair) {
    return std::to_string(pair.warn.count()) + "/" + std::to_string(pair.critical.count());
}

// Every field of the record on its own line, so a mismatch shows as a one-line difference.
std::string describe(const RunOptions& o) {
    // A field left out here would not be compared, so one added to RunOptions has to be printed as
    // well.
    std::ostringstream text;
    // The casts print a choice as its number. An optional that holds nothing prints `-`, so an
    // absent seed differs from a seed of 0.
    text << "list=" << o.list << "\nfilters=" << join(o.filters) << "\nexact=" << o.exact
         << "\nskip=" << join(o.skip) << "\nexclude_should_panic=" << o.exclude_should_panic
         << "\nrun_ignored=" << static_cast<int>(o.run_ignored) << "\nrun_tests=" << o.run_tests
         << "\nbench=" << o.bench_benchmarks << "\nfail_fast=" << o.fail_fast
         << "\nforce_run_in_process=" << o.force_run_in_process
         << "\nlogfile=" << (o.logfile ? o.logfile->string() : "-") << "\nnocapture=" << o.nocapture
         << "\ntest_threads=" << (o.test_threads ? std::to_string(*o.test_threads) : "-")
         << "\ncolor=" << static_cast<int>(o.color) << "\nformat=" << static_cast<int>(o.format)
         << "\nshow_output=" << o.show_output << "\nshuffle=" << o.shuffle
         << "\nshuffle_seed=" << (o.shuffle_seed ? std::to_string(*o.shuffle_seed) : "-")
         << "\ntime=";
    if (o.time_options) {
        const TimeOptions& t = *o.time_options;
        text << "report:" << t.report_times << " enforce:" << t.enforce_time_limits
             << " unit:" << describe(t.unit) << " integration:" << describe(t.integration)
             << " doctest:" << describe(t.doctest);
    } else {
        text << "-";
    }
    return text.str() + "\n";
}

// The thresholds keep the defaults of TimeOptions, so a row only overwrites the pairs whose
// variables it sets and does not spell out the default numbers.
TimeOptions time_options(bool report, bool enforce) {
    TimeOptions time;
    time.report_times = report;
    time.enforce_time_limits = enforce;
    return time;
}

// Command lines that are accepted: the record they give, compared with the defaults changed by
// `expect`.
TEST(ReadOptions, FillsTheRecord) {
    using std::chrono::milliseconds;
    // `expect` changes a default record, so a row names just what its arguments should alter, and
    // the other printed fields must still hold their defaults. `out` and `err` default to empty: a
    // row that leaves them out also demands that nothing was written.
    const struct Case {
        std::vector<std::string> args;
        Env env;
        std::function<void(RunOptions&)> expect;
        std::string out = "";
        std::string err = "";
    } cases[] = {
        {{}, {}, [](RunOptions&) {}},
        {{"-q"}, {}, [](RunOptions& o) { o.format = OutputFormat::terse; }},
        {{"--quiet", "--format", "pretty"},
         {},
         [](RunOptions& o) { o.format = OutputFormat::pretty; }},
        {{"--format=terse"}, {}, [](RunOptions& o) { o.format = OutputFormat::terse; }},
        {{"-Z", "unstable-options", "--format=json"},
         unlocked,
         [](RunOptions& o) { o.format = OutputFormat::json; }},
        {{"--format", "junit", "-Zunstable-options"},
         unlocked,
         [](RunOptions& o) { o.format = OutputFormat::junit; }},
        // Filters stand anywhere; the value of --test-threads is the next argument only.
        {{"a", "--test-threads", "4", "native", "--exact", "-", "b"},
         {},
         [](RunOptions& o) {
             // `--test-threads` takes `4` alone, so `native` is a filter again. `--exact` between
             // the filters does not end them, a lone `-` counts as one, and the order of the line
             // is kept.
             o.test_threads = 4;
             o.exact = true;
             o.filters = {"a", "native", "-", "b"};
         }},
        {{"x", "--", "-q", "--list", "--"},
         {},
         [](RunOptions& o) {
             // The first `--` ends the options and vanishes; what follows is kept as filters, a
             // second `--` included.
             o.filters = {"x", "-q", "--list", "--"};
         }},
        // A value is taken whatever it looks like.
        {{"--skip", "--list", "--skip=a=b", "--skip", "--"},
         {},
         [](RunOptions& o) {
             // The value follows in the next argument twice and after an `=` once. `a=b` shows
             // that just the first `=` splits, and the last `--` is a value and not the end of the
             // options.
             o.skip = {"--list", "a=b", "--"};
         }},
        {{"--test-threads=+7", "--color", "never", "--show-output", "--list"},
         {},
         [](RunOptions& o) {
             o.test_threads = 7;
             o.color = ColorConfig::never;
             o.show_output = true;
             o.list = true;
         }},
        {{"--color=always", "--test-threads", "18446744073709551615"},
         {},
         [](RunOptions& o) {
             o.color = ColorConfig::always;
             // 2^64 - 1, the largest count accepted; one more is refused in RejectsWithMessage.
             // The suffix is there because a plain decimal literal of this size fits no signed
             // 64-bit type.
             o.test_threads = 18446744073709551615u;
         }},
        {{"--color=auto"}, {}, [](RunOptions&) {}},
        {{"--include-ignored"}, {}, [](RunOptions& o) { o.run_ignored = RunIgnored::include; }},
        {{"--ignored"}, {}, [](RunOptions& o) { o.run_ignored = RunIgnored::only; }},
        {{"--bench"},
         {},
         [](RunOptions& o) {
             o.bench_benchmarks = true;
             // `--bench` alone switches the tests off. The next row adds `--test` and leaves
             // run_tests at its default.
             o.run_tests = false;
         }},
        {{"--test", "--bench"}, {}, [](RunOptions& o) { o.bench_benchmarks = true; }},
        {{"--test"}, {}, [](RunOptions&) {}},
        {{"--logfile", "run.log"},
         {},
         [](RunOptions& o) { o.logfile = "run.log"; },
         "warning: `--logfile` is deprecated"},
        // Beside a human-readable report the warning leads standard output, the report's line
        // feed ending it; a machine-readable report keeps standard output to itself.
        {{"--logfile", "run.log", "-q"},
         {},
         [](RunOptions& o) {
             // The expected warning has no line feed of its own here, unlike the two rows below,
             // where it goes to standard error as a full line.
             o.logfile = "run.log";
             o.format = OutputFormat::terse;
         },
         "warning: `--logfile` is deprecated"},
        {{"-Z", "unstable-options", "--format", "json", "--logfile", "run.log"},
         unlocked,
         [](RunOptions& o) {
             // The format picks the stream: with json the warning goes to standard error and `out`
             // must stay empty, since a line in front of the document would spoil it.
             o.logfile = "run.log";
             o.format = OutputFormat::json;
         },
         "",
         "warning: `--logfile` is deprecated\n"},
        {{"-Z", "unstable-options", "--format", "junit", "--logfile", "run.log"},
         unlocked,
         [](RunOptions& o) {
             o.logfile = "run.log";
             o.format = OutputFormat::junit;
         },
         "",
         "warning: `--logfile` is deprecated\n"},
        // Capture: either option, or the variable set to anything but "0" and valid text.
        {{"--no-capture"}, {}, [](RunOptions& o) { o.nocapture = true; }},
        {{"--nocapture"},
         {{"NATIVE_VESK_NOCAPTURE", "0"}},
         [](RunOptions& o) { o.nocapture = true; }},
        {{"--nocapture", "--no-capture"}, {}, [](RunOptions& o) { o.nocapture = true; }},
        {{}, {{"NATIVE_VESK_NOCAPTURE", ""}}, [](RunOptions& o) { o.nocapture = true; }},
        {{}, {{"NATIVE_VESK_NOCAPTURE", "0"}}, [](RunOptions&) {}},
        {{}, {{"NATIVE_VESK_NOCAPTURE", "\xff"}}, [](RunOptions&) {}},
        // Clusters of short options, with the value of -Z attached or in the next argument.
        {{"-qZ", "unstable-options", "--fail-fast", "--force-run-in-process",
          "--exclude-should-panic"},
         unlocked,
         [](RunOptions& o) {
             // In `-qZ` the `q` is a flag, and `Z` ends the cluster and therefore takes the next
             // argument.
             o.format = OutputFormat::terse;
             o.fail_fast = true;
             o.force_run_in_process = true;
             o.exclude_should_panic = true;
         }},
        {{"-qZunstable-options", "--shuffle"},
         unlocked,
         [](RunOptions& o) {
             // With letters left after `Z`, the value is the rest of the cluster, so `--shuffle`
             // is read as an option of its own.
             o.format = OutputFormat::terse;
             o.shuffle = true;
         }},
        // Shuffle variables count only with unstable options enabled.
        {{},
         {{"NATIVE_VESK_SHUFFLE", "1"}, {"NATIVE_VESK_SHUFFLE_SEED", "oops"}},
         [](RunOptions&) {}},
        {{"-Z", "unstable-options"},
         {{"NATIVE_VESK_UNSTABLE", ""},
          {"NATIVE_VESK_SHUFFLE", ""},
          {"NATIVE_VESK_SHUFFLE_SEED", "+9"}},
         [](RunOptions& o) {
             // Empty values count as set for both NATIVE_VESK_UNSTABLE and NATIVE_VESK_SHUFFLE,
             // and the seed `+9` is read as 9. The row after this one has `0` for the shuffle
             // variable, which leaves `shuffle` at its default, and a seed on the command line,
             // which wins so that the malformed variable `x` raises no error.
             o.shuffle = true;
             o.shuffle_seed = 9;
         }},
        {{"-Z", "unstable-options", "--shuffle-seed", "+42"},
         {{"NATIVE_VESK_UNSTABLE", "1"},
          {"NATIVE_VESK_SHUFFLE", "0"},
          {"NATIVE_VESK_SHUFFLE_SEED", "x"}},
         [](RunOptions& o) { o.shuffle_seed = 42; }},
        {{"-Z", "unstable-options"},
         {{"NATIVE_VESK_UNSTABLE", "1"}, {"NATIVE_VESK_SHUFFLE_SEED", "\xc3"}},
         [](RunOptions&) {}},
        // Time options: defaults, or the pair of each kind's variable.
        {{"-Z", "unstable-options", "--report-time"},
         unlocked,
         [](RunOptions& o) { o.time_options = time_options(true, false); }},
        {{"-Z", "unstable-options", "--ensure-time"},
         {{"NATIVE_VESK_UNSTABLE", "1"},
          {"NATIVE_VESK_TIME_UNIT", "+1,1"},
          {"NATIVE_VESK_TIME_INTEGRATION", "200,300"},
          {"NATIVE_VESK_TIME_DOCTEST", "\xff,"}},
         [](RunOptions& o) {
             // NATIVE_VESK_TIME_DOCTEST is not valid text here and is treated like an unset one,
             // so the doctest pair keeps its default instead of ending in an error.
             o.time_options = time_options(false, true);
             // Equal warn and critical times are allowed; MalformedVariableIsAnEnvironmentError
             // covers a warn time above the critical one.
             o.time_options->unit = {milliseconds(1), milliseconds(1)};
             o.time_options->integration = {milliseconds(200), milliseconds(300)};
         }},
        {{"-Z", "unstable-options", "--report-time", "--ensure-time"},
         {{"NATIVE_VESK_UNSTABLE", "1"}, {"NATIVE_VESK_TIME_DOCTEST", "0,18446744073709551615"}},
         [](RunOptions& o) {
             o.time_options = time_options(true, true);
             // The critical time given, 2^64 - 1 ms, is cut to the longest whole number of
             // milliseconds that nanoseconds can express: 9223372036854 ms when the count has 64
             // bits.
             o.time_options->doctest = {milliseconds(0), std::chrono::duration_cast<milliseconds>(
                                                             std::chrono::nanoseconds::max())};
         }},
        // Without the time options the variables are not read at all.
        {{}, {{"NATIVE_VESK_TIME_UNIT", "bad"}}, [](RunOptions&) {}},
    };
    for (const Case& c : cases) {
        // Names the command line in a failure message. Rows that differ only in their environment
        // share a trace, such as the several rows with no arguments, which print `[]`.
        SCOPED_TRACE(join(c.args));
        const Reading reading = read(c.args, c.env);
        const auto* options = std::get_if<RunOptions>(&reading.result);
        // The fatal form leaves the test, because the pointer is dereferenced below. The rows
        // after a failing one are then not run.
        ASSERT_NE(options, nullptr);
        RunOptions expected;
        c.expect(expected);
        EXPECT_EQ(describe(*options), describe(expected));
        EXPECT_EQ(reading.out, c.out);
        EXPECT_EQ(reading.err, c.err);
    }
}

// A critical time too long for the nanoseconds a test's duration is measured in saturates: a
// test never reaches it, and comparing a duration with it stays defined.
TEST(ReadOptions, HugeTimeThresholdsAreNeverReached) {
    // 200 years are about 6.3 * 10^18 ns, still below the 9.22 * 10^18 that a signed 64-bit count
    // can hold, so this value itself does not overflow.
    const std::chrono::nanoseconds longest_test = std::chrono::hours(24 * 365 * 200);
    // 10^13 ms are 10^19 ns, just past that range, and 2^64 - 1 is the largest unsigned 64-bit
    // number. The last value puts the warn time out of range as well.
    for (const char* value :
         {"1,10000000000000", "1,18446744073709551615", "10000000000000,10000000000000"}) {
        SCOPED_TRACE(value);
        const Reading reading =
            read({"-Z", "unstable-options", "--ensure-time"},
                 {{"NATIVE_VESK_UNSTABLE", "1"}, {"NATIVE_VESK_TIME_INTEGRATION", value}});
        const auto* options = std::get_if<RunOptions>(&reading.result);
        ASSERT_NE(options, nullptr);
        const TimeThreshold threshold = options->time_options->integration;
        // std::chrono brings both sides to a common unit before comparing. Held as 10^13 ms, the
        // critical time would have to become 10^19 ns and overflow in that step.
        EXPECT_LT(longest_test, threshold.critical);
        // Equality is allowed: when both times are too long, as in the last value, they may end at
        // the same limit.
        EXPECT_LE(threshold.warn, threshold.critical);
    }
}

// Rejected command lines: the whole message, and nothing on standard output.
TEST(ReadOptions, RejectsWithMessage) {
    // Follows the name of the refused flag, option or format, so a row reads `The "shuffle" flag`
    // plus this text.
    const std::string channel =
        " is only accepted on the development channel with -Z unstable-options (which needs "
        "NATIVE_VESK_UNSTABLE set)";
    // Differs from `channel`: here -Z itself was given, but the variable is unset or, in one row,
    // not valid text.
    const std::string z_locked =
        "the option `Z` is only accepted on the development channel; set NATIVE_VESK_UNSTABLE to "
        "enable it";
    const std::string exclusive =
        "the options --include-ignored and --ignored are mutually exclusive";
    // Left open at the parenthesis: each row adds the reason and closes it. Zero is not covered by
    // this, since `+0` and `00` are valid numbers and get a message of their own.
    // `99999999999999999999x` is called too large, because the digits before the `x` already
    // overflow when read from the left.
    const std::string threads_nan = "argument for --test-threads must be a number > 0 (error: ";
    // Several rows hold two faults on purpose, and the message tells which check comes first.
    // `--test-threads 0 --color bad` has to complain about the threads, `--color Always --format
    // bad` about the colour. Reordering the checks in the reader breaks these rows even if each
    // check still works.
    const struct Case {
        std::vector<std::string> args;
        Env env;
        std::string message;
    } cases[] = {
        // Syntax, checked before anything else, --help included.
        {{"--help", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"--bogus=1"}, {}, "Unrecognized option: 'bogus'"},
        {{"--=x"}, {}, "Unrecognized option: ''"},
        {{"-hx"}, {}, "Unrecognized option: 'x'"},
        {{"-q\xc3\xa9"}, {}, "Unrecognized option: '\xc3\xa9'"},
        {{"--Z", "unstable-options"}, {}, "Unrecognized option: 'Z'"},
        {{"--h"}, {}, "Unrecognized option: 'h'"},
        {{"--skip", "a", "--skip"}, {}, "Argument to option 'skip' missing"},
        {{"-qZ"}, {}, "Argument to option 'Z' missing"},
        {{"--list=x"}, {}, "Option 'list' does not take an argument"},
        {{"--nocapture="}, {}, "Option 'nocapture' does not take an argument"},
        {{"--color", "always", "--color", "never"}, {}, "Option 'color' given more than once"},
        {{"-q", "--quiet"}, {}, "Option 'quiet' given more than once"},
        {{"-hh"}, {}, "Option 'help' given more than once"},
        {{"-Z", "a", "-Z", "b"}, unlocked, "Option 'Z' given more than once"},
        // Duplicates are found after the whole list is read, in the order the help lists them.
        {{"--format", "a", "--format", "b", "--color", "c", "--color", "d"},
         {},
         "Option 'color' given more than once"},
        {{"--list", "--list", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
        // The unstable switch, then the locked flags in their fixed order.
        {{"-Z", "unstable-options"}, {}, z_locked},
        {{"--shuffle", "-Z", "unstable-options"}, {{"NATIVE_VESK_UNSTABLE", "\xff"}}, z_locked},
        {{"-Z", "unstable"}, unlocked, "Unrecognized option to `Z`"},
        {{"--ensure-time", "--force-run-in-process"},
         {},
         "The \"force-run-in-process\" flag" + channel},
        {{"--ensure-time", "--exclude-should-panic"},
         {},
         "The \"exclude-should-panic\" flag" + channel},
        {{"--ensure-time", "--fail-fast"}, {}, "The \"fail-fast\" flag" + channel},
        {{"--ensure-time", "--report-time"}, {}, "The \"report-time\" flag" + channel},
        {{"--shuffle", "--ensure-time"}, {}, "The \"ensure-time\" flag" + channel},
        {{"--shuffle", "--shuffle-seed", "1"}, {}, "The \"shuffle\" flag" + channel},
        {{"--shuffle-seed", "1"}, {}, "The \"shuffle-seed\" option" + channel},
        {{"-Z", "unstable-options", "--shuffle-seed", "-1"},
         unlocked,
         "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
        {{"-Z", "unstable-options", "--shuffle-seed="},
         unlocked,
         "argument for --shuffle-seed must be a number (error: cannot parse integer from empty "
         "string)"},
        {{"-Z", "unstable-options", "--shuffle-seed", "18446744073709551616"},
         unlocked,
         "argument for --shuffle-seed must be a number (error: number too large to fit in target "
         "type)"},
        // The later checks, each winning over those after it.
        {{"--ignored", "--include-ignored", "--test-threads", "0"}, {}, exclusive},
        {{"--include-ignored", "--ignored"}, {}, exclusive},
        {{"--test-threads", "0", "--color", "bad"},
         {},
         "argument for --test-threads must not be 0"},
        {{"--test-threads", "+0"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads=00"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads="}, {}, threads_nan + "cannot parse integer from empty string)"},
        {{"--test-threads", "-1"}, {}, threads_nan + "invalid digit found in string)"},
        {{"--test-threads", "+"}, {}, threads_nan + "invalid digit found in string)"},
        {{"--test-threads", "4 "}, {}, threads_nan + "invalid digit found in string)"},
        {{"--test-threads", "--list"}, {}, threads_nan + "invalid digit found in string)"},
        {{"--test-threads", "18446744073709551616"},
         {},
         threads_nan + "number too large to fit in target type)"},
        {{"--test-threads", "99999999999999999999x"},
         {},
         threads_nan + "number too large to fit in target type)"},
        {{"--color", "Always", "--format", "bad"},
         {},
         "argument for --color must be auto, always, or never (was Always)"},
        {{"--color="}, {}, "argument for --color must be auto, always, or never (was )"},
        {{"-q", "--format", "json"}, {}, "The \"json\" format" + channel},
        {{"--format=junit"}, {}, "The \"junit\" format" + channel},
        {{"--format", "xml", "-Zunstable-options"},
         unlocked,
         "argument for --format must be pretty, terse, json or junit (was xml)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(join(c.args));
        const Reading reading = read(c.args, c.env);
        const auto* error = std::get_if<OptionsError>(&reading.result);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(reading.out, "");
    }
}

// A malformed environment value ends the reading as an EnvironmentError that names the place in
// the option reader which found it; nothing is written.
TEST(ReadOptions, MalformedVariableIsAnEnvironmentError) {
    // Enough to have the time variables read: -Z to unlock, and one of the two time options.
    const std::vector<std::string> timed = {"-Z", "unstable-options", "--report-time"};
    // The pair is split at its first comma only, so `1,2,3` complains about `2,3` and not about
    // the count. `,` leaves an empty first number, which is why that message ends in `got `. For
    // `200,100` both numbers are valid, and their order is the fault.
    const struct Case {
        std::vector<std::string> args;
        Env env;
        std::string message;
    } cases[] = {
        {timed,
         {{"NATIVE_VESK_UNSTABLE", "1"}, {"NATIVE_VESK_TIME_UNIT", "100"}},
         "Duration variable NATIVE_VESK_TIME_UNIT expected to have 2 numbers separated by comma, "
         "but got 100"},
        {timed,
         {{"NATIVE_VESK_UNSTABLE", "1"}, {"NATIVE_VESK_TIME_INTEGRATION", "x,100"}},
         "Duration value in variable NATIVE_VESK_TIME_INTEGRATION is expected to be a number, but "
         "got x"},
        {timed,
         {{"NATIVE_VESK_UNSTABLE", "1"}, {"NATIVE_VESK_TIME_DOCTEST", "1,2,3"}},
         "Duration value in variable NATIVE_VESK_TIME_DOCTEST is expected to be a number, but got "
         "2,3"},
        {timed,
         {{"NATIVE_VESK_UNSTABLE", "1"}, {"NATIVE_VESK_TIME_UNIT", ","}},
         "Duration value in variable NATIVE_VESK_TIME_UNIT is expected to be a number, but got "},
        {{"-Z", "unstable-options", "--ensure-time"},
         {{"NATIVE_VESK_UNSTABLE", "1"}, {"NATIVE_VESK_TIME_UNIT", "200,100"}},
         "Test execution warn time should be less or equal to the critical time"},
        {{"-Z", "unstable-options"},
         {{"NATIVE_VESK_UNSTABLE", "1"}, {"NATIVE_VESK_SHUFFLE_SEED", "12 "}},
         "NATIVE_VESK_SHUFFLE_SEED is `12 `, should be a number."},
        // The time variables are read before the shuffle checks can fail.
        {{"-Z", "unstable-options", "--report-time", "--shuffle-seed", "x"},
         {{"NATIVE_VESK_UNSTABLE", "1"}, {"NATIVE_VESK_TIME_UNIT", "1"}},
         "Duration variable NATIVE_VESK_TIME_UNIT expected to have 2 numbers separated by comma, "
         "but got 1"},
    };
    for (const Case& c : cases) {
        // The message serves as the trace because several rows share the same arguments.
        SCOPED_TRACE(c.message);
        const Reading reading = read(c.args, c.env);
        const auto* error = std::get_if<EnvironmentError>(&reading.result);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message, c.message);
        // file_name() gives a C string, so the contents are compared and not the addresses. Moving
        // or renaming the option reader's source means changing this path too.
        EXPECT_STREQ(error->where.file_name(), "runner/options.cpp");
        EXPECT_EQ(reading.out + reading.err, "");
    }
}

// Compared byte for byte, so blanks at line ends matter: a head without a placeholder that stands
// on its own line, such as `--include-ignored `, ends in one space, and an editor that trims lines
// would break the test. The aligned `auto   =` of the option table appears as `auto =`, since
// filling collapses white space. `nocapture` is missing because its row is marked as unlisted.
constexpr std::string_view golden_help = R"golden(Usage: ./tests/native vesk [OPTIONS] [FILTERS...]

Options:
        --include-ignored 
                        Run ignored and not ignored tests
        --ignored       Run only ignored tests
        --force-run-in-process 
                        Force test cases to run in-process when the suite is
                        built to abort on failure
        --exclude-should-panic 
                        Leave out test cases that are expected to fail (a
                        ShouldPanic other than no)
        --test          Run tests and not benchmarks
        --bench         Run benchmarks instead of tests
        --list          List all tests and benchmarks
        --fail-fast     Don't start new tests after the first failure
    -h, --help          Display this message
        --logfile PATH  Write logs to the specified file (deprecated)
        --no-capture    don't capture stdout/stderr of each task, allow
                        printing directly
        --test-threads n_threads
                        Number of threads used for running tests in parallel
        --skip FILTER   Skip tests whose names contain FILTER (this flag can
                        be used multiple times)
    -q, --quiet         Display one character per test instead of one line.
                        Alias to --format=terse
        --exact         Exactly match filters rather than by substring
        --color auto|always|never
                        Configure coloring of output:
                        auto = colorize if stdout is a tty and tests are run
                        on serially (default);
                        always = always colorize output;
                        never = never colorize output;
        --format pretty|terse|json|junit
                        Configure formatting of output:
                        pretty = Print verbose output;
                        terse = Display one character per test;
                        json = Output a json document;
                        junit = Output a JUnit document
        --show-output   Show captured stdout of successful tests
    -Z unstable-options Enable the flags of the development channel (only
                        while NATIVE_VESK_UNSTABLE is set):
                        unstable-options = Allow use of experimental features
        --report-time   Show execution time of each test.
                        The thresholds come from the variables
                        NATIVE_VESK_TIME_UNIT, NATIVE_VESK_TIME_INTEGRATION
                        and NATIVE_VESK_TIME_DOCTEST (unit, integration and
                        documentation tests).
                        Each is written `VARIABLE=WARN_TIME,CRITICAL_TIME`,
                        both times in milliseconds:
                        `NATIVE_VESK_TIME_UNIT=500,2000` means a warn time of
                        0.5 seconds and a critical time of 2 seconds.
                        Not available for --format=terse
        --ensure-time   Treat excess of the test execution time limit as
                        error.
                        The thresholds come from the variables
                        NATIVE_VESK_TIME_UNIT, NATIVE_VESK_TIME_INTEGRATION
                        and NATIVE_VESK_TIME_DOCTEST (unit, integration and
                        documentation tests).
                        Each is written `VARIABLE=WARN_TIME,CRITICAL_TIME`,
                        both times in milliseconds:
                        `NATIVE_VESK_TIME_UNIT=500,2000` means a warn time of
                        0.5 seconds and a critical time of 2 seconds.
                        `CRITICAL_TIME` here means the limit that should not
                        be exceeded by test.
        --shuffle       Run tests in random order
        --shuffle-seed SEED
                        Run tests in random order; seed the random number
                        generator with SEED


The FILTER string is tested against the name of all tests, and only those
tests whose names contain the filter are run. Multiple filter strings may
be passed, which will run all tests matching any of the filters.

By default, all tests are run in parallel. This can be altered with the
--test-threads flag when running tests (set it to 1).

By default, the tests are run in alphabetical order. Use --shuffle to run
the tests in random order. Pass the generated "shuffle seed" to
--shuffle-seed to run the tests in the same order again. Note that
--shuffle and --shuffle-seed do not affect whether the tests are run in
parallel.

All tests have their standard output and standard error captured by default.
This can be overridden with the --no-capture flag to a value other than "0".
Logging is not captured by default.

Test Attributes:

    `TestFn::test(name)`  - Declares a test case: a plain `void name()` function
                            without arguments, entered in the catalogue table
                            with a runner::TestDescriptor.
    `TestFn::bench(name)` - Declares a benchmark: a `void name(runner::Bencher&)`
                            function that takes the benchmark state.
    `should_panic`        - With ShouldPanic::Kind::yes the test case passes only
                            if it fails; with yes_with_message the failure
                            message must also contain the `expected` text.
    `ignore`              - Set to true, normal runs leave the test case out and
                            report it as ignored. Running with --ignored or
                            --include-ignored will run these tests.
)golden";

// The help is shown once the syntax is right, whatever the other options say.
TEST(ReadOptions, ShowsHelp) {
    // The first line also has a bad colour and a bad value for -Z, both valid as syntax, and
    // neither may hide the help. The second has a filter and finds `h` inside a cluster.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help", "--color=bad", "-Z", "x"}, {"native", "-qh"}}) {
        std::vector<std::string> full = args;
        full.insert(full.begin(), "./tests/native vesk");
        std::string out;
        // An empty environment, in which `-Z x` would be refused if it were checked before the
        // help.
        const OptionsContext context{[](std::string_view) { return std::nullopt; },
                                     [&out](std::string_view text) { out += text; },
                                     [](std::string_view) {}};
        const OptionsResult result = read_options(full, context);
        EXPECT_TRUE(std::holds_alternative<HelpShown>(result));
        EXPECT_EQ(out, golden_help);
    }
}

// The head is padded to column 24 or broken onto its own line; the text is filled to 54.
TEST(OptionBlock, LaysOutHeadAndText) {
    // The text column. A head without a placeholder is measured with its trailing blank: 8 + 2 +
    // 12 + 1 = 23 characters for `--abcdefghijkl` leave room for one more space, and one letter
    // more reaches 24 and forces the break. `--n xxxxxxxxxxxx` has no blank after its placeholder
    // and is 8 + 3 + 1 + 12 = 24 wide, so it breaks too.
    const std::string indent(24, ' ');
    const std::string word54(54, 'w');
    // Longer than a line, and still kept whole: the words around it move to other lines.
    const std::string word60(60, 'v');
    // 50 + 1 + 3 = 54 characters fit with ` abc`; ` abcd` makes it 55 and wraps.
    const std::string fifty(50, 'x');
    const struct Case {
        char short_name;
        std::string long_name;
        std::string hint;
        std::string help;
        std::string block;
    } cases[] = {
        {'h', "help", "", "Display this message", "    -h, --help          Display this message"},
        {'Z', "", "VALUE", "Text", "    -Z VALUE            Text"},
        {'\0', "skip", "FILTER", "Skip", "        --skip FILTER   Skip"},
        // A head of 23 characters gets one space; one of 24 already reaches the text column.
        {'\0', "abcdefghijkl", "", "Text", "        --abcdefghijkl  Text"},
        {'\0', "abcdefghijklm", "", "Text", "        --abcdefghijklm \n" + indent + "Text"},
        {'\0', "n", "xxxxxxxxxxxx", "Text", "        --n xxxxxxxxxxxx\n" + indent + "Text"},
        // Filling: 54 characters fit, 55 do not; a longer word stands alone.
        {'\0', "a", "", fifty + " abc", "        --a             " + fifty + " abc"},
        {'\0', "a", "", fifty + " abcd",
         "        --a             " + fifty + "\n" + indent + "abcd"},
        {'\0', "a", "", word54 + " b", "        --a             " + word54 + "\n" + indent + "b"},
        {'\0', "a", "", "x " + word60 + " y",
         "        --a             x\n" + indent + word60 + "\n" + indent + "y"},
        // Lines are filled separately; white space is trimmed and collapsed; empty lines vanish.
        {'\0', "a", "", "\n  one \t two\n\n \nthree   =  3  \n",
         "        --a             one two\n" + indent + "three = 3"},
    };
    for (const Case& c : cases) {
        // OptionSpec holds views, so it must not outlive the row `c` whose strings it points to.
        // The id is the same in each row and has no part in the expected block. The kind follows
        // from the hint: without a placeholder the option is a flag.
        const OptionSpec option{OptionId::list,
                                c.short_name,
                                c.long_name,
                                c.hint.empty() ? OptionKind::flag : OptionKind::value,
                                c.hint,
                                c.help,
                                true};
        EXPECT_EQ(option_block(option), c.block);
    }
}

// Without a program name the usage line has `...` in its place. Only the start of the text is
// compared, as the whole of it is pinned by golden_help.
TEST(HelpText, UsageWithoutProgramName) {
    EXPECT_TRUE(
        help_text(std::nullopt).starts_with("Usage: ... [OPTIONS] [FILTERS...]\n\nOptions:\n"));
}

}  // namespace
}  // namespace runner
