/*
 * Runs select_tests over one small catalogue with different options and compares the names that
 * are left, in order. Each row starts from a fresh catalogue and default options, so rows do not
 * affect each other.
 */
#include "runner/selection.h"

#include <gtest/gtest.h>

#include "runner/testing/recording_formatter.h"

namespace runner {
namespace {

// A small catalogue: a name that prefixes another, one ignored and one should-panic case.
std::vector<TestDescriptor> catalogue() {
    std::vector<TestDescriptor> tests;
    for (const char* name : {"deliver", "deliver_no_target", "poll_and_deliver", "reply",
                             "slow_ignored", "wants_panic"}) {
        tests.push_back(testing::make_test(name));
    }
    // The positions follow the name list above: 4 is slow_ignored and 5 is wants_panic. Inserting
    // a name before them means changing both.
    tests[4].ignore = true;
    tests[5].should_panic.kind = ShouldPanic::Kind::yes;
    return tests;
}

struct Case {
    const char* what;
    RunOptions options;
    std::vector<std::string> expected;  // selected names; a trailing "!" marks ignore still set
};

// Lets a table row state just the options that differ from the defaults.
RunOptions with(auto change) {
    RunOptions options;
    change(options);
    return options;
}

TEST(Selection, FiltersSkipsAndIgnoredHandling) {
    const Case cases[] = {
        {"nothing given keeps all, ignore kept",
         {},
         {"deliver", "deliver_no_target", "poll_and_deliver", "reply", "slow_ignored!",
          "wants_panic"}},
        {"filters combine by any",
         with([](RunOptions& o) {
             // Listed in the opposite order to the catalogue, to show that the result follows the
             // catalogue.
             o.filters = {"reply", "no_target"};
         }),
         {"deliver_no_target", "reply"}},
        {"a skip pattern wins over a filter",
         with([](RunOptions& o) {
             // As a substring this matches three names; the skip pattern then takes
             // poll_and_deliver away again.
             o.filters = {"deliver"};
             o.skip = {"poll"};
         }),
         {"deliver", "deliver_no_target"}},
        {"exact filter selects only the equal name",
         with([](RunOptions& o) {
             o.filters = {"deliver"};
             o.exact = true;
         }),
         {"deliver"}},
        {"exact skip drops only the equal name",
         with([](RunOptions& o) {
             o.skip = {"deliver"};
             o.exact = true;
         }),
         {"deliver_no_target", "poll_and_deliver", "reply", "slow_ignored!", "wants_panic"}},
        {"matching is case-sensitive", with([](RunOptions& o) { o.filters = {"Reply"}; }), {}},
        {"exclude should-panic",
         with([](RunOptions& o) {
             o.exclude_should_panic = true;
             // The letter is in three names, wants_panic among them, so its absence from the
             // result is due to the exclusion and not to the filter.
             o.filters = {"a"};
         }),
         {"deliver_no_target", "poll_and_deliver"}},
        {"include clears ignore flags",
         with([](RunOptions& o) {
             o.run_ignored = RunIgnored::include;
             o.filters = {"slow"};
         }),
         {"slow_ignored"}},
        {"only keeps the ignored ones, cleared",
         with([](RunOptions& o) { o.run_ignored = RunIgnored::only; }),
         {"slow_ignored"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> selected;
        for (const TestDescriptor& test : select_tests(c.options, catalogue())) {
            // The mark makes a wrongly kept or cleared ignore flag show up as a different name.
            selected.push_back(test.name + (test.ignore ? "!" : ""));
        }
        EXPECT_EQ(selected, c.expected) << c.what;
    }
}

}  // namespace
}  // namespace runner
