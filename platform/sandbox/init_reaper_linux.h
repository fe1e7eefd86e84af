// Inside the platform layer, Linux: reaping the inits of ended process namespaces. A killed init
// becomes waitable only once every process of its namespace has been reaped, and some of those
// are this process's own children, reaped by their owners in their own time: so nobody waits for
// an init where it ends.
#pragma once

#include <sys/types.h>

namespace platform {

class InitReaper {
  public:
    static InitReaper& instance();

    // Starts the reaping thread on first use. Throws std::system_error when it cannot start.
    void ensure_started();

    // Reaps `init`, a child of this process that has been killed, once it can be reaped.
    // Requires ensure_started().
    void reap(pid_t init);

    struct State;

  private:
    InitReaper();
    State* state_;
};

}  // namespace platform
