// A terminal over console text attributes, for consoles that take no control sequences.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "runner/format/output.h"

namespace runner::format {

// The console calls the terminal needs; the real one is over standard output.
class ConsoleApi {
  public:
    virtual ~ConsoleApi() = default;
    // Foreground in bits 0-3 (blue 1, green 2, red 4, intensity 8), background in bits 4-7.
    virtual std::optional<std::uint16_t> attributes() = 0;
    virtual bool set_attributes(std::uint16_t attributes) = 0;
    // Writes out what is still buffered, so it appears in the colour it was written in.
    // Throws OutputError.
    virtual void flush() = 0;
};

class ConsoleTerminal final : public Terminal {
  public:
    // Reads the attributes to restore on reset; white on black when they cannot be read.
    explicit ConsoleTerminal(std::unique_ptr<ConsoleApi> console);

    bool set_foreground(Color color) override;
    bool reset() override;

  private:
    std::unique_ptr<ConsoleApi> console_;
    std::uint16_t original_;
};

// The console of standard output.
std::unique_ptr<ConsoleApi> make_stdout_console_api();

}  // namespace runner::format
