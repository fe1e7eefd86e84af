// A suite of 100 cases that all pass at once: enough results to wrap the terse report's line
// of dots, without any tool runs.
#include <span>
#include <string>
#include <vector>

#include "runner/test_main.h"

namespace {

void passes() {}

std::vector<runner::TestDescriptor> catalogue() {
    std::vector<runner::TestDescriptor> tests;
    for (int i = 0; i < 100; ++i) {
        const std::string number = std::to_string(i);
        runner::TestDescriptor test;
        test.name = "case_" + std::string(3 - number.size(), '0') + number;
        test.source_file = "selftest/synthetic_suite.cpp";
        test.test_type = runner::TestType::integration;
        test.entry = runner::TestFn::test(&passes);
        tests.push_back(std::move(test));
    }
    return tests;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv, argv + argc);
    runner::test_main(args, catalogue());
}
