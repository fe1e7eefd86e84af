// A terminal driven by a capability description: colours through "setaf", reset through
// "sgr0", "sgr" or "op".
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "runner/format/output.h"
#include "runner/terminal/terminfo.h"

namespace runner::format {

// Where the terminal's control sequences go: the same stream as the text, so that they stay in
// order with it.
using TerminalSink = std::function<void(std::string_view)>;

class TerminfoTerminal final : public Terminal {
  public:
    TerminfoTerminal(TermInfo description, TerminalSink sink);

    bool set_foreground(Color color) override;
    bool reset() override;

  private:
    TermInfo description_;
    TerminalSink sink_;
};

// The description used under mintty, which ships none: eight colours and the ANSI sequences.
TermInfo mintty_description();

// The terminal named by TERM in the capability database; under mintty (MSYSCON "mintty.exe")
// without a description, the built-in one. nullptr when there is none or it cannot be read.
std::unique_ptr<Terminal> make_terminfo_terminal(const EnvLookup& env, TerminalSink sink);

}  // namespace runner::format
