// For tests: waiting for what other processes or threads do in the background.
#pragma once

#include <chrono>
#include <thread>

namespace platform {

// Waits up to 10 s for `done`: the background work that tests watch (a killed process vanishing,
// a child reaped) needs well under that, also on a loaded machine.
template <typename Predicate>
bool eventually(Predicate done) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace platform
