/*
 * Prepares the environment for running a built suite from a test. Both functions use the same two
 * lists of names, so what is_suite_setting reports is what clean_suite_command removes.
 */
#include "runner/testing/suite_command.h"

#include <algorithm>
#include <array>
#include <utility>

#include "runner/environment_variables.h"

namespace runner::testing {
namespace {

// The scenario tool stands in for vesk in the self-tests and takes its orders from these.
constexpr std::array<std::string_view, 3> k_scenario_variables{"SCENARIO", "SCENARIO_LOG",
                                                               "SCENARIO_PATH"};

}  // namespace

bool is_suite_setting(std::string_view name) {
    return std::ranges::find(k_environment_variables, name) != k_environment_variables.end() ||
           std::ranges::find(k_scenario_variables, name) != k_scenario_variables.end();
}

platform::Command clean_suite_command(std::string program) {
    platform::Command command(std::move(program));
    for (const std::string_view name : k_environment_variables) {
        command.env_remove(std::string(name));
    }
    for (const std::string_view name : k_scenario_variables) {
        command.env_remove(std::string(name));
    }
    // Set after the removals: if a name were also on a list above, the opposite order would drop
    // its "0" and leave the variable unset.
    for (const auto& [name, value] : k_tool_run_notes_off) {
        command.env(std::string(name), std::string(value));
    }
    return command;
}

}  // namespace runner::testing
