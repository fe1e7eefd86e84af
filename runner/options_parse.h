// The command-line syntax of the suite: the options it knows and the split of an argument
// list into options, their values and filters.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace runner {

// Every option, in the order in which the help lists them (`nocapture` last, unlisted).
enum class OptionId : std::size_t {
    include_ignored,
    ignored,
    force_run_in_process,
    exclude_should_panic,
    test,
    bench,
    list,
    fail_fast,
    help,
    logfile,
    no_capture,
    test_threads,
    skip,
    quiet,
    exact,
    color,
    format,
    show_output,
    unstable,
    report_time,
    ensure_time,
    shuffle,
    shuffle_seed,
    nocapture,
};
inline constexpr std::size_t option_count = static_cast<std::size_t>(OptionId::nocapture) + 1;

enum class OptionKind { flag, value, repeatable };

struct OptionSpec {
    OptionId id;
    char short_name;             // '\0' when the option has none
    std::string_view long_name;  // empty when the option has none
    OptionKind kind;
    std::string_view hint;  // the value's placeholder in the help
    std::string_view help;  // may span several lines
    bool listed;            // shown in the help
};

// The options in help order; indexable by OptionId.
std::span<const OptionSpec> option_table();

const OptionSpec& option_spec(OptionId id);

// An argument list split into options and filters. A flag's occurrence holds an empty value.
class ParsedArgs {
  public:
    bool given(OptionId id) const { return !values(id).empty(); }
    const std::vector<std::string>& values(OptionId id) const;
    // The value of an option given at most once; nullptr when it was not given.
    const std::string* value(OptionId id) const;
    const std::vector<std::string>& filters() const { return filters_; }

    void add(OptionId id, std::string value);
    void add_filter(std::string filter) { filters_.push_back(std::move(filter)); }

  private:
    std::array<std::vector<std::string>, option_count> values_;
    std::vector<std::string> filters_;
};

struct SyntaxError {
    std::string message;
};

// Splits `args` (without the program name). Errors read "Unrecognized option: 'x'", "Argument to
// option 'x' missing", "Option 'x' given more than once" and "Option 'x' does not take an
// argument".
std::variant<ParsedArgs, SyntaxError> parse_args(std::span<const std::string> args);

}  // namespace runner
