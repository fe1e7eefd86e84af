// Where a formatter writes: plain bytes, each write flushed, optionally with terminal colours.
#pragma once

#include <memory>
#include <string_view>
#include <system_error>

namespace runner::format {

// A write or flush that failed; run control ends the run with it.
class OutputError : public std::system_error {
  public:
    using std::system_error::system_error;
};

// Palette numbers of the basic eight colours.
enum class Color { red = 1, green = 2, yellow = 3, cyan = 6 };

// Something that can change colours in the output it stands for.
class Terminal {
  public:
    virtual ~Terminal() = default;
    // Each flushes pending output first and returns false when the terminal cannot do it.
    virtual bool set_foreground(Color color) = 0;
    virtual bool reset() = 0;
};

class Output {
  public:
    virtual ~Output() = default;
    // Writes all bytes and flushes. Throws OutputError.
    virtual void write(std::string_view bytes) = 0;
    // The colour-capable terminal behind this output, or nullptr for plain output.
    virtual Terminal* terminal() { return nullptr; }
};

// Standard output, unbuffered between writes. With `want_terminal`, a terminal object is sought
// once (capability database, then the built-in mintty description, then the Windows console)
// and used when found.
std::unique_ptr<Output> make_stdout_output(bool want_terminal);

}  // namespace runner::format
