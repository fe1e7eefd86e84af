/*
 * Opens a pseudo-terminal's leader, unlocks its follower for others to open by path, and closes
 * the leader on destruction.
 */
#include "selftest/pseudo_terminal_posix.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace selftest {

PseudoTerminal::PseudoTerminal() {
    leader_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (leader_ < 0) {
        throw std::system_error(errno, std::generic_category(), "posix_openpt");
    }
    const char* follower = nullptr;
    if (::grantpt(leader_) != 0 || ::unlockpt(leader_) != 0 ||
        (follower = ::ptsname(leader_)) == nullptr) {
        // Saved before close() can overwrite errno; the destructor won't run after this throw.
        const int error = errno;
        ::close(leader_);
        throw std::system_error(error, std::generic_category(), "pseudo-terminal");
    }
    // Copied, since a later ptsname() call may overwrite its static buffer.
    follower_path_ = follower;
}

PseudoTerminal::~PseudoTerminal() {
    ::close(leader_);
}

}  // namespace selftest
