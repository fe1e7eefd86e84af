// POSIX: the terminal's attributes (termios) and window size, read and set with signals that a
// background process group would get for it (SIGTTOU) blocked, so that the attempt is not a stop.
#include "platform/terminal_modes.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/os_error.h"

namespace platform {
namespace {

struct Saved {
    int fd;
    termios modes;
    winsize window;
};

std::mutex saved_mutex;
std::optional<Saved> saved;
bool asked = false;

bool same_modes(const termios& left, const termios& right) {
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag &&
           left.c_cflag == right.c_cflag && left.c_lflag == right.c_lflag &&
           std::memcmp(left.c_cc, right.c_cc, sizeof left.c_cc) == 0 &&
           ::cfgetispeed(&left) == ::cfgetispeed(&right) &&
           ::cfgetospeed(&left) == ::cfgetospeed(&right);
}

// A terminal that was hung up or closed meanwhile has nothing left to restore.
bool terminal_gone(int error) {
    return error == EIO || error == ENOTTY || error == EBADF || error == ENXIO;
}

// Blocks SIGTTOU in the calling thread while it lives.
class TerminalStopsHeld {
  public:
    TerminalStopsHeld() {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTTOU);
        if (const int error = ::pthread_sigmask(SIG_BLOCK, &stops, &previous_); error != 0) {
            throw os_error(error);
        }
    }
    TerminalStopsHeld(const TerminalStopsHeld&) = delete;
    TerminalStopsHeld& operator=(const TerminalStopsHeld&) = delete;
    ~TerminalStopsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

  private:
    sigset_t previous_;
};

}  // namespace

void save_terminal_modes() {
    const std::lock_guard lock(saved_mutex);
    if (asked) {
        return;
    }
    asked = true;
    for (int stream = 0; stream <= 2; ++stream) {
        if (::isatty(stream) != 1) {
            continue;
        }
        Saved state{stream, {}, {}};
        if (::tcgetattr(stream, &state.modes) != 0 ||
            ::ioctl(stream, TIOCGWINSZ, &state.window) != 0) {
            throw os_error(errno);
        }
        saved = state;
        return;
    }
}

void restore_terminal_modes() {
    const std::lock_guard lock(saved_mutex);
    if (!saved) {
        return;
    }
    termios modes{};
    winsize window{};
    if (::tcgetattr(saved->fd, &modes) != 0 || ::ioctl(saved->fd, TIOCGWINSZ, &window) != 0) {
        if (terminal_gone(errno)) {
            return;
        }
        throw os_error(errno);
    }
    const TerminalStopsHeld held;
    if (!same_modes(modes, saved->modes) && ::tcsetattr(saved->fd, TCSADRAIN, &saved->modes) != 0 &&
        !terminal_gone(errno)) {
        throw os_error(errno);
    }
    const bool same_window =
        window.ws_row == saved->window.ws_row && window.ws_col == saved->window.ws_col &&
        window.ws_xpixel == saved->window.ws_xpixel && window.ws_ypixel == saved->window.ws_ypixel;
    if (!same_window && ::ioctl(saved->fd, TIOCSWINSZ, &saved->window) != 0 &&
        !terminal_gone(errno)) {
        throw os_error(errno);
    }
}

}  // namespace platform
