/*
 * Checks the colour decision against a table whose rows pair one set of arguments with the
 * expected answer.
 */
#include "runner/color_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace runner {
namespace {

struct Case {
    const char* title;
    ColorConfig mode;
    bool nocapture;
    bool terminal;
    // nullopt is an unset variable, distinct from one set to the empty text.
    std::optional<std::string> no_color;
    bool colored;
};

// Each auto row expecting false differs from the first row in one input, so its failure points at
// that input.
const Case k_cases[] = {
    {"auto on a terminal", ColorConfig::auto_color, false, true, std::nullopt, true},
    {"auto into a pipe", ColorConfig::auto_color, false, false, std::nullopt, false},
    {"auto without capture", ColorConfig::auto_color, true, true, std::nullopt, false},
    {"auto with NO_COLOR set", ColorConfig::auto_color, false, true, "1", false},
    {"auto with NO_COLOR set to any text", ColorConfig::auto_color, false, true, "0", false},
    {"auto with NO_COLOR empty", ColorConfig::auto_color, false, true, "", true},
    {"always with NO_COLOR set", ColorConfig::always, false, false, "1", true},
    {"always without capture", ColorConfig::always, true, false, std::nullopt, true},
    {"never on a terminal", ColorConfig::never, false, true, std::nullopt, false},
};

TEST(ColorChoice, FollowsModeTerminalCaptureAndNoColor) {
    for (const Case& c : k_cases) {
        // EXPECT_EQ goes on after a mismatch, so one run reports every failing row by its title.
        EXPECT_EQ(wants_color(c.mode, c.nocapture, c.terminal, c.no_color), c.colored) << c.title;
    }
}

}  // namespace
}  // namespace runner
