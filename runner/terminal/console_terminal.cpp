/*
 * Colours standard output by changing the console's attributes. The terminal reads the attributes
 * once at construction, combines their background with each new foreground, and puts them back on
 * reset.
 */
#include "runner/terminal/console_terminal.h"

#include <cerrno>
#include <cstdio>

#include "platform/console.h"
#include "platform/os_error.h"

namespace runner::format {
namespace {

constexpr std::uint16_t k_white_on_black = 0x07;
constexpr std::uint16_t k_background_mask = 0xF0;
constexpr std::uint16_t k_blue = 0x1;
constexpr std::uint16_t k_green = 0x2;
constexpr std::uint16_t k_red = 0x4;

class StdoutConsoleApi final : public ConsoleApi {
  public:
    std::optional<std::uint16_t> attributes() override { return platform::console_attributes(); }
    bool set_attributes(std::uint16_t attributes) override {
        return platform::set_console_attributes(attributes);
    }
    void flush() override {
        // Cleared first so that an old error is not reported as the cause; EIO stands in when the
        // failed flush sets none.
        errno = 0;
        if (std::fflush(stdout) != 0) {
            throw OutputError(errno != 0 ? errno : EIO, platform::os_category());
        }
    }
};

}  // namespace

// original_ is read through console_, which works because console_ is declared, and so
// initialized, first.
ConsoleTerminal::ConsoleTerminal(std::unique_ptr<ConsoleApi> console)
    : console_(std::move(console)), original_(console_->attributes().value_or(k_white_on_black)) {}

bool ConsoleTerminal::set_foreground(Color color) {
    // Palette bits 0, 1, 2 are red, green, blue; the console orders them the other way round.
    const auto number = static_cast<unsigned>(color);
    // Yellow has the red and green bits and becomes 6; on an original 0x1E the result is 0x16,
    // without the original intensity.
    std::uint16_t foreground = 0;
    if ((number & 1U) != 0) {
        foreground |= k_red;
    }
    if ((number & 2U) != 0) {
        foreground |= k_green;
    }
    if ((number & 4U) != 0) {
        foreground |= k_blue;
    }
    console_->flush();
    return console_->set_attributes(
        static_cast<std::uint16_t>((original_ & k_background_mask) | foreground));
}

bool ConsoleTerminal::reset() {
    // Text still buffered would otherwise come out in the restored colours.
    console_->flush();
    return console_->set_attributes(original_);
}

std::unique_ptr<ConsoleApi> make_stdout_console_api() {
    return std::make_unique<StdoutConsoleApi>();
}

}  // namespace runner::format
