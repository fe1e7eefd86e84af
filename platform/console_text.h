// Text written to a console in pieces: a UTF-8 sequence that a piece cuts in two is held back
// until the rest of it arrives, so that the console never shows a half letter as two wrong ones.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class ConsoleText {
  public:
    // The text to show now: what was held back, then `bytes`, without an unfinished UTF-8
    // sequence at the end, which is held back for the next piece. Bytes that can never be
    // finished (a stray continuation byte, an invalid lead byte) go out at once, for the
    // conversion to show as U+FFFD.
    std::string complete(std::string_view bytes);

  private:
    std::string held_;
};

}  // namespace platform
