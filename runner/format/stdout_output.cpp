#include <cerrno>
#include <cstdio>

#include "platform/console.h"
#include "platform/environment.h"
#include "platform/os_error.h"
#include "runner/console_write.h"
#include "runner/format/output.h"
#include "runner/terminal/console_terminal.h"
#include "runner/terminal/terminfo_terminal.h"

namespace runner::format {
namespace {

// Standard output through the C stream, flushed after every write so that progress shows
// while test cases run.
class StdoutOutput final : public Output {
  public:
    explicit StdoutOutput(bool want_terminal) : console_(platform::stdout_is_console()) {
        if (!want_terminal) {
            return;
        }
        terminal_ =
            make_terminfo_terminal([](std::string_view name) { return platform::get_env(name); },
                                   [this](std::string_view bytes) { write(bytes); });
        // Console attributes colour only what reaches the console itself, never a redirection.
        if (terminal_ == nullptr && console_) {
            terminal_ = std::make_unique<ConsoleTerminal>(make_stdout_console_api());
        }
    }

    // Holds both standard streams, as every console write does, so that a dying test case's
    // output and failure report are never split by a result line. The error is thrown only
    // after the lock is released.
    void write(std::string_view bytes) override {
        int error = 0;
        {
            const std::lock_guard lock(console_mutex());
            error = write_locked(bytes);
        }
        if (error != 0) {
            throw OutputError(error, platform::os_category());
        }
    }

    Terminal* terminal() override { return terminal_.get(); }

  private:
    // An interrupted write is carried on where it stopped; any other error ends the run.
    // Returns that error, or 0.
    int write_locked(std::string_view bytes) const {
        // A console takes its text as UTF-16, whatever its code page; files and pipes get bytes.
        if (console_) {
            return write_stream_locked(stdout, bytes) ? 0 : failed_call_error();
        }
        while (!bytes.empty()) {
            errno = 0;
            bytes.remove_prefix(std::fwrite(bytes.data(), 1, bytes.size(), stdout));
            if (!bytes.empty()) {
                if (const int error = failed_call_error(); error != EINTR) {
                    return error;
                }
            }
        }
        while (true) {
            errno = 0;
            if (std::fflush(stdout) == 0) {
                return 0;
            }
            if (const int error = failed_call_error(); error != EINTR) {
                return error;
            }
        }
    }

    static int failed_call_error() {
        const int error = errno != 0 ? errno : EIO;
        std::clearerr(stdout);
        return error;
    }

    bool console_;
    std::unique_ptr<Terminal> terminal_;
};

}  // namespace

std::unique_ptr<Output> make_stdout_output(bool want_terminal) {
    return std::make_unique<StdoutOutput>(want_terminal);
}

}  // namespace runner::format
