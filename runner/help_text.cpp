/*
 * Builds the text of the help output from the option table and a fixed closing section. help_text
 * writes the usage line, then asks option_block for each listed option; option_block puts the
 * option's names and hint on the left and its filled help text in a column on the right.
 * Everything is returned as a string, and nothing is printed here.
 */
#include "runner/help_text.h"

#include <sstream>
#include <vector>

namespace runner {

namespace {

// Appended as it stands, without passing through fill, so the line breaks and the indentation of
// the attribute table are kept by hand in the literal.
constexpr std::string_view notes =
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    `TestFn::test(name)`  - Declares a test case: a plain `void name()` function\n"
    "                            without arguments, entered in the catalogue table\n"
    "                            with a runner::TestDescriptor.\n"
    "    `TestFn::bench(name)` - Declares a benchmark: a `void name(runner::Bencher&)`\n"
    "                            function that takes the benchmark state.\n"
    "    `should_panic`        - With ShouldPanic::Kind::yes the test case passes only\n"
    "                            if it fails; with yes_with_message the failure\n"
    "                            message must also contain the `expected` text.\n"
    "    `ignore`              - Set to true, normal runs leave the test case out and\n"
    "                            report it as ignored. Running with --ignored or\n"
    "                            --include-ignored will run these tests.\n";

// An option without a short name gets four spaces in place of "-h, ", so that long names line up.
// "    -h, --help " is 15 characters and "        --skip FILTER" is 21.
std::string head(const OptionSpec& definition) {
    std::string text = "    ";
    if (definition.short_name != '\0') {
        text += '-';
        text += definition.short_name;
        text += definition.long_name.empty() ? " " : ", ";
    } else {
        text += "    ";
    }
    if (!definition.long_name.empty()) {
        text += "--";
        text += definition.long_name;
        text += ' ';
    }
    text += definition.hint;
    return text;
}

// Each line of `text` filled on its own: as many words as fit in the width, a longer word
// alone; lines without words vanish.
std::vector<std::string> fill(std::string_view text) {
    std::vector<std::string> lines;
    std::istringstream source{std::string(text)};
    for (std::string line; std::getline(source, line);) {
        std::istringstream words(line);
        std::string current;
        for (std::string word; words >> word;) {
            // The 1 is the space before the word: with 50 characters in the line, a word of 3
            // still fits the width of 54, while a word of 4 starts a new line. An empty line takes
            // a word of any length, so no empty line is pushed ahead of a long one.
            if (!current.empty() && current.size() + 1 + word.size() > help_text_width) {
                lines.push_back(std::move(current));
                // A moved-from string has an unspecified value; clearing it makes the next line
                // start empty.
                current.clear();
            }
            if (!current.empty()) {
                current += ' ';
            }
            current += word;
        }
        if (!current.empty()) {
            lines.push_back(std::move(current));
        }
    }
    return lines;
}

}  // namespace

std::string option_block(const OptionSpec& definition) {
    const std::string indent(help_text_column, ' ');
    std::string block = head(definition);
    // Strictly less, so at least one space separates head and help: a head of 23 characters gets
    // one space, one of 24 moves the help to the next line.
    if (block.size() < help_text_column) {
        block.resize(help_text_column, ' ');
    } else {
        block += '\n';
        block += indent;
    }
    const std::vector<std::string> lines = fill(definition.help);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first line already stands at the text column; only the later ones need the break and
        // the indent.
        if (i > 0) {
            block += '\n';
            block += indent;
        }
        block += lines[i];
    }
    return block;
}

std::string help_text(std::optional<std::string_view> program_name) {
    std::string text = "Usage: ";
    text += program_name.value_or("...");
    text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    bool first = true;
    for (const OptionSpec& definition : option_table()) {
        if (!definition.listed) {
            continue;
        }
        if (!first) {
            text += '\n';
        }
        // Cleared only after an option was written, so unlisted options at the start of the table
        // cause no blank line.
        first = false;
        text += option_block(definition);
    }
    // The last block has no line feed of its own: the first one here ends it, the other two leave
    // two blank lines before the notes.
    text += "\n\n\n";
    text += notes;
    return text;
}

}  // namespace runner
