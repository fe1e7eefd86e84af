/*
 * Narrows the catalogue step by step: filters, skip patterns, the should-panic exclusion, then the
 * ignored handling. Each step erases from the same vector and keeps the order of the rest, so a
 * case has to pass all of them.
 */
#include "runner/selection.h"

#include <algorithm>
#include <string>

namespace runner {
namespace {

// An empty pattern list matches nothing.
bool matches_any(const std::vector<std::string>& patterns, const std::string& name, bool exact) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        return exact ? name == pattern : name.find(pattern) != std::string::npos;
    });
}

}  // namespace

std::vector<TestDescriptor> select_tests(const RunOptions& options,
                                         std::vector<TestDescriptor> tests) {
    const auto drop = [&tests](auto predicate) {
        tests.erase(std::remove_if(tests.begin(), tests.end(), predicate), tests.end());
    };
    // Without this check an empty filter list would drop every test, as no name matches it.
    if (!options.filters.empty()) {
        drop([&](const TestDescriptor& test) {
            return !matches_any(options.filters, test.name, options.exact);
        });
    }
    if (!options.skip.empty()) {
        drop([&](const TestDescriptor& test) {
            return matches_any(options.skip, test.name, options.exact);
        });
    }
    if (options.exclude_should_panic) {
        drop([](const TestDescriptor& test) {
            return test.should_panic.kind != ShouldPanic::Kind::no;
        });
    }
    switch (options.run_ignored) {
        case RunIgnored::include:
            break;
        case RunIgnored::only:
            drop([](const TestDescriptor& test) { return !test.ignore; });
            break;
        case RunIgnored::exclude:
            // Returns before the loop below, so ignored cases stay in the selection with their
            // flag set.
            return tests;
    }
    for (TestDescriptor& test : tests) {
        test.ignore = false;
    }
    return tests;
}

}  // namespace runner
