#include "runner/terminal/console_terminal.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace runner::format {
namespace {

// Records the calls in order, so that a flush can be seen to come before each change.
class FakeConsole final : public ConsoleApi {
  public:
    FakeConsole(std::optional<std::uint16_t> initial, std::string& log)
        : initial_(initial), log_(log) {}

    std::optional<std::uint16_t> attributes() override { return initial_; }
    bool set_attributes(std::uint16_t attributes) override {
        char text[16];
        std::snprintf(text, sizeof text, "set %02x;", attributes);
        log_ += text;
        return true;
    }
    void flush() override { log_ += "flush;"; }

  private:
    std::optional<std::uint16_t> initial_;
    std::string& log_;
};

TEST(ConsoleTerminal, MapsPaletteOntoAttributesAndRestores) {
    struct Case {
        std::optional<std::uint16_t> initial;
        Color color;
        const char* expected;
    };
    const Case cases[] = {
        // Yellow text (red|green|intensity) on blue: the background stays, reset restores all.
        {0x1E, Color::red, "flush;set 14;flush;set 1e;"},
        {0x1E, Color::green, "flush;set 12;flush;set 1e;"},
        {0x1E, Color::yellow, "flush;set 16;flush;set 1e;"},
        {0x1E, Color::cyan, "flush;set 13;flush;set 1e;"},
        // Unreadable attributes: white on black.
        {std::nullopt, Color::red, "flush;set 04;flush;set 07;"},
    };
    for (const Case& c : cases) {
        std::string log;
        ConsoleTerminal terminal(std::make_unique<FakeConsole>(c.initial, log));
        EXPECT_TRUE(terminal.set_foreground(c.color));
        EXPECT_TRUE(terminal.reset());
        EXPECT_EQ(log, c.expected);
    }
}

}  // namespace
}  // namespace runner::format
