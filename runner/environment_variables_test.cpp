// The list of variables is written by hand beside the code that reads them: a setting that run
// control or the suite reads but the list misses would leak from a developer's shell into every
// self-test run of a built suite, and change its reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "runner/environment_variables.h"
#include "runner/testing/text_pattern.h"

namespace runner {
namespace {

namespace fs = std::filesystem;

// Every string literal that is a whole NATIVE_VESK_ name in the production sources of run control
// and the suite. Test sources are known by GoogleTest, not by name: run_test.cpp is production.
std::set<std::string> settings_named_in_sources() {
    const testing::TextPattern literal(R"re("(NATIVE_VESK_[A-Z_]+)")re");
    std::set<std::string> names;
    for (const char* folder : {"runner", "tests"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(SOURCE_DIR) / folder)) {
            if (entry.path().extension() != ".cpp" ||
                entry.path().parent_path().filename() == "testing") {
                continue;
            }
            std::ifstream in(entry.path());
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            if (text.find("#include <gtest/gtest.h>") != std::string::npos) {
                continue;
            }
            for (const auto& groups : literal.search_all(text)) {
                names.insert(groups[1]);
            }
        }
    }
    return names;
}

TEST(EnvironmentVariables, ListEverySettingTheSourcesRead) {
    const std::set<std::string> named = settings_named_in_sources();
    ASSERT_FALSE(named.empty()) << "no NATIVE_VESK_ names found under " << SOURCE_DIR;
    std::set<std::string> missing;
    for (const std::string& name : named) {
        if (std::ranges::find(k_environment_variables, name) == k_environment_variables.end()) {
            missing.insert(name);
        }
    }
    EXPECT_EQ(missing, std::set<std::string>{});
}

}  // namespace
}  // namespace runner
