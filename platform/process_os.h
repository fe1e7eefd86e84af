// Inside the platform layer: what each OS's process source provides to the portable process
// core in process.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include "platform/process.h"

namespace platform {

// The OS side of one of the suite's pipe ends; destroying it closes the end.
struct PipeEnd::Handle {
    virtual ~Handle() = default;
    // Blocks for up to buffer.size() bytes; 0 means end of stream. Throws std::system_error.
    virtual std::size_t read(std::span<char> buffer) = 0;
    // Throws std::system_error (a closed reader gives the OS's broken-pipe error).
    virtual void write_all(std::string_view bytes) = 0;
};

// One of a child's standard streams.
enum class ChildStream { in, out, err };

// The OS side of a started child. Destroying it closes the pipe ends and releases the child
// without ending it.
struct Child::State {
    virtual ~State() = default;
    // The suite's end of a piped stream; nullopt when not piped or already taken.
    virtual std::optional<PipeEnd> take(ChildStream stream) = 0;
    virtual void close_pipes() = 0;
    // The exit code once the child has ended, without blocking. Throws std::system_error.
    virtual std::optional<ExitCode> try_wait() = 0;
    // Throws std::system_error.
    virtual ExitCode wait() = 0;
    // How the child ended, once try_wait or wait has seen it end.
    virtual Ending ending() const = 0;
    // Ends the tree unless the child has been reaped. Throws std::system_error.
    virtual void kill() = 0;
    virtual std::shared_ptr<ProcessTree> tree() const = 0;
    // Feeds `input`, drains both outputs and waits as Child::communicate says, ending the tree
    // at the deadline. Throws std::system_error; the caller then ends and reaps the child.
    virtual Output communicate(std::string_view input,
                               std::optional<std::chrono::milliseconds> limit) = 0;
};

namespace process_os {

// Starts `command` with the given stream modes. Throws std::system_error.
std::unique_ptr<Child::State> start(const Command& command, Stdio in, Stdio out, Stdio err);

// The error of a read or write on a pipe end that is closed.
std::system_error closed_pipe_error();

}  // namespace process_os
}  // namespace platform
