// Child processes with piped standard streams: start, feed, drain, wait, terminate.
// No operating-system type appears here; each OS has its own process_<os>.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// What a child's standard stream is connected to.
enum class Stdio { inherit, piped, null };

class Sandbox;

// One change to the environment a child inherits: set `name` to `*value`, or remove it.
struct EnvChange {
    std::string name;
    std::optional<std::string> value;
};

// The description of one child process. Arguments exclude the program itself.
class Command {
  public:
    explicit Command(std::string program);

    Command& arg(std::string value);
    Command& env(std::string name, std::string value);
    Command& env_remove(std::string name);
    Command& stdin_mode(Stdio mode);
    Command& stdout_mode(Stdio mode);
    Command& stderr_mode(Stdio mode);
    // Starts the child in this sandbox, which confines it and all it starts as
    // platform/confinement.h describes. Starting it fails where that cannot be had.
    Command& confine(std::shared_ptr<Sandbox> sandbox);

    const std::string& program() const { return program_; }
    const std::vector<std::string>& args() const { return args_; }
    const std::vector<EnvChange>& env_changes() const { return env_changes_; }
    Stdio stdin_mode() const { return stdin_; }
    Stdio stdout_mode() const { return stdout_; }
    Stdio stderr_mode() const { return stderr_; }
    // Null: the child may do whatever its user may.
    const std::shared_ptr<Sandbox>& sandbox() const { return sandbox_; }

  private:
    std::string program_;
    std::vector<std::string> args_;
    std::vector<EnvChange> env_changes_;
    Stdio stdin_ = Stdio::inherit;
    Stdio stdout_ = Stdio::inherit;
    Stdio stderr_ = Stdio::inherit;
    std::shared_ptr<Sandbox> sandbox_;
};

// The suite's end of one pipe to or from a child. Closed on destruction.
class PipeEnd {
  public:
    PipeEnd();
    PipeEnd(PipeEnd&& other) noexcept;
    PipeEnd& operator=(PipeEnd&& other) noexcept;
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;
    ~PipeEnd();

    bool is_open() const;
    // Reads up to buffer.size() bytes; 0 means end of stream. Throws std::system_error.
    std::size_t read(std::span<char> buffer);
    // Reads until end of stream. Throws std::system_error.
    std::string read_to_end();
    // Writes all bytes. Throws std::system_error (a closed reader gives EPIPE, not a signal).
    void write_all(std::string_view bytes);
    void close();

    struct Handle;  // opaque OS handle, defined by the OS source
    explicit PipeEnd(std::unique_ptr<Handle> handle);

  private:
    std::unique_ptr<Handle> handle_;
};

// Exit code of an ended child: the process's code, or -1 where the OS reports none (a signal).
using ExitCode = int;

// How an ended child ended beyond its exit code: on POSIX the signal that ended it (0 when it
// exited) and whether that signal left a core dump; nothing more on Windows, whose exit code
// holds it all.
struct Ending {
    int signal = 0;
    bool core_dumped = false;
};

// Why the terminal stopped a child that used it from a background process group (POSIX job
// control): it read from the terminal, or wrote to it or changed its settings.
enum class TerminalStop { none, read, write };

// Everything a child wrote, once it ended.
struct Output {
    ExitCode exit_code = -1;
    Ending ending;
    std::string stdout_bytes;
    std::string stderr_bytes;
    // True when a time limit expired and the child was terminated; the bytes are what was read.
    bool timed_out = false;
    // With timed_out: the child itself had ended before the limit, but its output pipes were
    // still held open by something it left behind.
    bool output_held = false;
    // Not none when the terminal stopped the child, which would have waited for ever; the child
    // was then ended with its tree.
    TerminalStop terminal_stop = TerminalStop::none;
};

// Waiting for a child that did start failed (polling its pipes, ending it at a deadline). The
// child has been ended and reaped where the system allowed it.
class WaitError : public std::system_error {
  public:
    using std::system_error::system_error;
};

// A started child and everything it started in turn (a process group on POSIX, a job object on
// Windows), to be ended from any thread. Once the child has been reaped or released, ending the
// tree does nothing, so an id the system has given to another process is never hit.
class ProcessTree {
  public:
    virtual ~ProcessTree() = default;
    // Forced termination of every process still in the tree. It returns once the child itself
    // has ended, so that no call of it completes afterwards. Throws std::system_error.
    virtual void end() = 0;
};

// A started child, the leader of its own process tree. Dropping it releases the handle and
// closes the pipe ends; it never terminates the child, which is reaped in the background once
// it ends.
class Child {
  public:
    // Starts the command. Throws std::system_error whose description names the cause,
    // for example "No such file or directory (os error 2)".
    static Child spawn(const Command& command);

    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    // The suite's pipe ends; empty when the stream was not piped or was already taken.
    std::optional<PipeEnd> take_stdin();
    std::optional<PipeEnd> take_stdout();
    std::optional<PipeEnd> take_stderr();

    // Non-blocking: the exit code once the child has ended, else nullopt. Throws std::system_error.
    std::optional<ExitCode> try_wait();
    // Blocks until the child ends. Throws std::system_error.
    ExitCode wait();
    // How the child ended, once try_wait or wait has seen it end; an empty Ending before.
    Ending ending() const;
    // Forced termination of the whole tree (exit code 1 on Windows, SIGKILL on POSIX). Throws
    // std::system_error, except when the child has already ended.
    void kill();
    // The handle that ends this child's tree from another thread.
    std::shared_ptr<ProcessTree> tree() const;
    // Closes stdin if still held, drains stdout and stderr together and waits. With a limit, a
    // child still running at the deadline is killed with its tree and awaited, and `timed_out`
    // is set; pipes that something outside the tree still holds are not waited for. A child
    // that the terminal stops is killed with its tree and awaited at once, and `terminal_stop`
    // says why. Throws WaitError when waiting fails.
    Output wait_with_output(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // The same, writing `input` to the child's piped stdin first (a write error is ignored).
    Output communicate(std::string_view input, std::optional<std::chrono::milliseconds> limit);

    struct State;  // opaque, defined by the OS source

  private:
    explicit Child(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Ends the process tree of every child that was released while it ran and is still running, as
// ProcessTree::end does, and reaps it. For a program's way out: a released child otherwise runs
// for as long as it likes. Throws std::system_error once every tree has been tried.
void end_released_children();

// Runs a command to completion with all three streams piped. `input`, when given, is written to
// the child's stdin while both outputs are drained (a write error is ignored); stdin is then
// closed. No pipe can fill up and block the child, whatever order it reads and writes in.
// Throws std::system_error when the child cannot be started, WaitError when waiting for it fails.
Output run(const Command& command, std::optional<std::string> input = std::nullopt,
           std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace platform
