// POSIX: a pseudo-terminal for tests that give a suite run a terminal.
#pragma once

#include <string>

namespace selftest {

// The leader side, which the test holds and reads, and the path of the follower, which a suite
// run gets as its terminal. Closed on destruction.
class PseudoTerminal {
  public:
    // Throws std::system_error.
    PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal();

    int leader() const { return leader_; }
    const std::string& follower_path() const { return follower_path_; }

  private:
    int leader_ = -1;
    std::string follower_path_;
};

}  // namespace selftest
