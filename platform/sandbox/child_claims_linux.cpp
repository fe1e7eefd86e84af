// Linux: claims of children, kept from the claim until the child is reaped.
#include "platform/sandbox/child_claims_linux.h"

#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <set>

namespace platform {
namespace {

// Never destroyed: children may be reaped until the process ends.
class ClaimedChildren {
  public:
    static ClaimedChildren& instance() {
        static ClaimedChildren* const claimed = new ClaimedChildren;
        return *claimed;
    }

    bool claim(pid_t pid) {
        if (pid <= 0 || !unreaped_child(pid)) {
            return false;
        }
        const std::lock_guard lock(mutex_);
        return claimed_.insert(pid).second;
    }

    void forget(pid_t pid) {
        const std::lock_guard lock(mutex_);
        claimed_.erase(pid);
    }

  private:
    // waitid reports on this process's unreaped children alone (ECHILD for any other process),
    // and leaves them waitable.
    static bool unreaped_child(pid_t pid) {
        siginfo_t info{};
        int result;
        do {
            result = ::waitid(P_PID, static_cast<id_t>(pid), &info,
                              WEXITED | WSTOPPED | WCONTINUED | WNOHANG | WNOWAIT);
        } while (result != 0 && errno == EINTR);
        return result == 0;
    }

    std::mutex mutex_;
    std::set<pid_t> claimed_;
};

}  // namespace

bool claim_child(pid_t pid) {
    return ClaimedChildren::instance().claim(pid);
}

void forget_child(pid_t pid) {
    ClaimedChildren::instance().forget(pid);
}

}  // namespace platform
