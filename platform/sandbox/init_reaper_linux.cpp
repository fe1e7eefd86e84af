// Linux: one thread that waits for each killed init in turn; later ones are reaped as soon as the
// thread gets to them, since each is waitable by then or soon.
#include "platform/sandbox/init_reaper_linux.h"

#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/sandbox/child_claims_linux.h"

namespace platform {

struct InitReaper::State {
    std::once_flag started;
    std::mutex mutex;
    std::condition_variable woken;
    std::deque<pid_t> inits;

    [[noreturn]] void run() {
        for (;;) {
            pid_t init;
            {
                std::unique_lock lock(mutex);
                woken.wait(lock, [this] { return !inits.empty(); });
                init = inits.front();
                inits.pop_front();
            }
            int status = 0;
            while (::waitpid(init, &status, 0) < 0 && errno == EINTR) {
            }
            forget_child(init);
        }
    }
};

InitReaper::InitReaper() : state_(new State) {}

InitReaper& InitReaper::instance() {
    // Never destroyed: its thread may wait until the process ends.
    static InitReaper* const reaper = new InitReaper;
    return *reaper;
}

void InitReaper::ensure_started() {
    std::call_once(state_->started, [this] { std::thread([this] { state_->run(); }).detach(); });
}

void InitReaper::reap(pid_t init) {
    {
        const std::lock_guard lock(state_->mutex);
        state_->inits.push_back(init);
    }
    state_->woken.notify_one();
}

}  // namespace platform
