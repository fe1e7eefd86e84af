// POSIX: a built suite started as a child of a test, so that the test can signal it, choose the
// signal dispositions it inherits or give it a terminal, and see what it leaves behind.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/testing/eventually.h"

namespace selftest {

struct SuiteStart {
    std::vector<std::string> args;
    // TMPDIR of the run; when empty, the run has no TMPDIR.
    std::filesystem::path tmpdir;
    // Set on top of the test's environment cleared of every setting of a run.
    std::vector<std::pair<std::string, std::string>> env;
    // Ignored when the suite starts, as nohup or a supervisor leaves them.
    std::vector<int> ignored_signals;
    // When not empty, the path of a pseudo-terminal's follower: the suite runs in a background
    // process group of a new session whose controlling terminal it is, with it as standard
    // input, as a job started with `&` from an interactive shell.
    std::string terminal;
    // When set, standard output is a pipe of one page, filled beforehand (by bytes that the
    // report read from it leaves out) so that only this many bytes fit until it is read from:
    // a report write that does not fit waits for the reader.
    std::optional<std::size_t> report_room = std::nullopt;
    // Without a terminal: the suite leads a process group of its own, as a shell's job does, so
    // that the test can signal the whole group (kill(-pid)) as Ctrl-C or `timeout` do.
    bool own_process_group = false;
};

// How a suite run ended and what it wrote.
struct SuiteEnd {
    // The wait status; in a new session, the status of the process that waited for the suite,
    // which exits with the suite's code or 128 + the signal that ended it.
    int status = 0;
    std::string report;
    std::string errors;
};

// The suite gets SIGINT, SIGTERM and SIGHUP at their defaults, whatever the test inherited (a
// background job of a shell ignores SIGINT), and ignored only where `ignored_signals` says so.
class StartedSuite {
  public:
    // Starts `suite` with colour off; through `launcher` when it is not empty: a wrapper that gets
    // the suite's path and arguments after its own and ends by running them. Throws
    // std::system_error.
    StartedSuite(const std::string& suite, const SuiteStart& start,
                 const std::vector<std::string>& launcher = {});
    // Starts `command` (a program and its first arguments) with `start.args` after them: a
    // script that takes the suite's path among its own arguments and runs it.
    StartedSuite(const std::vector<std::string>& command, const SuiteStart& start);
    StartedSuite(const StartedSuite&) = delete;
    StartedSuite& operator=(const StartedSuite&) = delete;
    // Kills and reaps a suite that finish() did not wait for, with its group when it leads one.
    ~StartedSuite();

    // The suite (without a terminal), to be signalled; with `own_process_group`, its group too.
    pid_t pid() const { return pid_; }
    // Reads the report until it holds `text`; false when it ended without it.
    bool read_report_until(std::string_view text);
    // Whether the suite has ended; it stays to be waited for, and its outputs unread.
    bool has_ended() const;
    // Reads both outputs to their ends, then waits for the suite's end.
    SuiteEnd finish();

  private:
    pid_t pid_ = -1;
    bool own_group_ = false;
    int report_fd_ = -1;
    int errors_fd_ = -1;
    std::string report_;
    // How many bytes of the report pipe were filled before the start.
    std::size_t filler_ = 0;
};

// Processes still running whose HOME lies under `tmpdir`: the tools of a suite run that used it
// as its temporary directory, and everything they started.
int processes_left(const std::filesystem::path& tmpdir);

using platform::eventually;

}  // namespace selftest
