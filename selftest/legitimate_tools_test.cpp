// Linux: what tools that real vesk builds are made of do, each row a tool that does it on every
// run before the work of a sound vesk: named semaphores and shared memory, sqlite spilling a sort
// to a temporary file, a lock in the temporary directory, a cache in the home, unix sockets in
// the home and the temporary directory, a scratch file in the temporary directory, a perch
// process that an earlier run of a case starts and a later one ends, and a receiver that a
// delivery reaches over TCP on the loopback, `script` and Python's pty.fork() on a
// pseudo-terminal. Confined, every case passes.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "selftest/started_suite_posix.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

struct Legitimate {
    const char* name;
    const char* scenario;
    // SCENARIO_COMMAND, run by the shell, with {python} for the Python interpreter.
    const char* command;
    // Started through scripts/run-suite by a caller without TMPDIR, as from a login shell.
    bool through_run_suite_without_tmpdir;
};

const Legitimate k_tools[] = {
    {"multiprocessing_lock", "command_first",
     "{python} -c 'import multiprocessing as m; lock = m.Lock(); lock.acquire(); lock.release()'",
     false},
    {"multiprocessing_queue", "command_first",
     "{python} -c 'import multiprocessing as m; q = m.Queue(); q.put(1); q.get(); q.close(); "
     "q.join_thread()'",
     false},
    // A file database whose sort outgrows its cache goes to a temporary file: sqlite takes
    // TMPDIR, or the first of /var/tmp, /usr/tmp and /tmp that access() calls writable.
    {"sqlite_sort_spilled_to_a_temporary_file", "command_first",
     "mkdir -p \"$KVR_HOME\" && {python} -c 'import sqlite3, sys\n"
     "db = sqlite3.connect(sys.argv[1])\n"
     "db.execute(\"pragma temp_store = file\")\n"
     "db.execute(\"pragma cache_size = 2\")\n"
     "db.execute(\"create temp table t(x)\")\n"
     "db.execute(\"insert into t with recursive n(i) as (select 1 union all select i + 1 from n "
     "where i < 5000) select randomblob(300) from n\")\n"
     "db.execute(\"select x from t order by x\").fetchall()' \"$KVR_HOME/sort-$$.db\" && "
     "rm \"$KVR_HOME/sort-$$.db\"",
     true},
    {"flock_in_the_temporary_directory", "command_first",
     "flock \"${TMPDIR:-/tmp}/vesk-$$.lock\" true && rm \"${TMPDIR:-/tmp}/vesk-$$.lock\"", false},
    {"cache_in_the_home", "command_first",
     "mkdir -p \"$HOME/.cache/vesk\" && echo cached >\"$HOME/.cache/vesk/index-$$\"", false},
    {"unix_socket_in_the_home", "command_first",
     "mkdir -p \"$KVR_HOME\" && {python} -c 'import os, socket, sys\n"
     "server = socket.socket(socket.AF_UNIX); server.bind(sys.argv[1]); server.listen()\n"
     "client = socket.socket(socket.AF_UNIX); client.connect(sys.argv[1]); client.close()\n"
     "os.unlink(sys.argv[1])' \"$KVR_HOME/wake-$$.sock\"",
     false},
    {"unix_socket_in_the_temporary_directory", "command_first",
     "{python} -c 'import os, socket, sys\n"
     "server = socket.socket(socket.AF_UNIX); server.bind(sys.argv[1]); server.listen()\n"
     "client = socket.socket(socket.AF_UNIX); client.connect(sys.argv[1]); client.close()\n"
     "os.unlink(sys.argv[1])' \"${TMPDIR:-/tmp}/vesk-$$.sock\"",
     false},
    {"scratch_file_in_the_temporary_directory", "command_first",
     "f=$(mktemp) && echo scratch >\"$f\" && rm \"$f\"", false},
    // Pseudo-terminals: where the case has devices of its own, they are its own.
    {"script_on_a_pseudo_terminal", "command_first", "script -qc 'echo hi' /dev/null", false},
    {"python_pty_fork", "command_first",
     "{python} -c 'import os, pty\n"
     "pid, fd = pty.fork()\n"
     "if pid == 0: os.execlp(\"echo\", \"echo\", \"hi\")\n"
     "assert os.read(fd, 2) == b\"hi\"\n"
     "assert os.waitpid(pid, 0)[1] == 0'",
     false},
    {"perch_process_ended_by_a_later_run", "perch_process", "", false},
    // The receiver listens on the loopback and the delivery reaches it only over TCP ("hello via
    // tcp"): where the case has a network of its own, its runs share it.
    {"tcp_between_a_receiver_and_a_sender", "tcp_delivery", "", false},
};

// The row's name in the tests' names and messages.
void PrintTo(const Legitimate& row, std::ostream* out) {
    *out << row.name;
}

// The row's command with the interpreter in it; nullopt when it needs one that is missing.
std::optional<std::string> command_of(const Legitimate& row) {
    std::string command = row.command;
    const std::string_view placeholder = "{python}";
    for (std::size_t at = command.find(placeholder); at != std::string::npos;
         at = command.find(placeholder, at)) {
        if (std::string_view(PYTHON3).empty()) {
            return std::nullopt;
        }
        command.replace(at, placeholder.size(), PYTHON3);
    }
    return command;
}

// The report's last line, masked.
std::string summary(const std::string& report) {
    const std::string text = masked(report);
    const std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) {
        return "";
    }
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
}

class LegitimateTool : public testing::TestWithParam<Legitimate> {};

TEST_P(LegitimateTool, PassesEveryCaseConfined) {
    const Legitimate& row = GetParam();
    const std::optional<std::string> command = command_of(row);
    if (!command) {
        GTEST_SKIP() << "no python3 here";
    }
    TempDir tmpdir;
    SuiteStart start;
    start.tmpdir = tmpdir.path();
    start.env = {{"SCENARIO", row.scenario}, {"SCENARIO_COMMAND", *command}};
    std::vector<std::string> launcher;
    if (row.through_run_suite_without_tmpdir) {
        start.tmpdir.clear();
        launcher.emplace_back(WITH_PRIVATE_TMPDIR);
    }
    StartedSuite suite(NATIVE_VESK_SCENARIOS, start, launcher);
    const SuiteEnd end = suite.finish();
    const std::string outcome =
        "status: " + std::to_string(WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1) +
        "\nstderr: " + end.errors + "\nsummary: " + summary(end.report) + "\n";
    EXPECT_EQ(outcome,
              "status: 0\nstderr: \nsummary: test result: ok. 22 passed; 0 failed; 0 ignored; 0 "
              "measured; 0 filtered out; finished in <T>s\n")
        << end.report;
}

INSTANTIATE_TEST_SUITE_P(Rows, LegitimateTool, testing::ValuesIn(k_tools),
                         [](const testing::TestParamInfo<Legitimate>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace selftest
