// For tests: waiting for what other processes or threads do in the background.
#pragma once

#include <chrono>
#include <thread>

namespace platform {

// Waits up to `limit` for `done`: 10 s by default, which the background work that tests watch (a
// killed process vanishing, a child reaped) needs well under, also on a loaded machine; longer
// for work whose time grows with the machine's load.
template <typename Predicate>
bool eventually(Predicate done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point give_up = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace platform
