// The portable half of the process layer: command descriptions, pipe ends and children over
// the OS hooks of process_os.h.
#include "platform/process.h"

#include <algorithm>
#include <utility>

#include "platform/confinement.h"
#include "platform/process_os.h"

namespace platform {

// The setters only record what they are given and return *this for chaining; nothing is started
// until Child::spawn or run hands the finished command to process_os::start.
Command::Command(std::string program) : program_(std::move(program)) {}

Command& Command::arg(std::string value) {
    args_.push_back(std::move(value));
    return *this;
}

// Changes are appended in call order and never merged: env("A", "1") followed by env_remove("A")
// leaves two entries, the removal last.
Command& Command::env(std::string name, std::string value) {
    env_changes_.push_back(EnvChange{std::move(name), std::move(value)});
    return *this;
}

Command& Command::env_remove(std::string name) {
    env_changes_.push_back(EnvChange{std::move(name), std::nullopt});
    return *this;
}

Command& Command::stdin_mode(Stdio mode) {
    stdin_ = mode;
    return *this;
}

Command& Command::stdout_mode(Stdio mode) {
    stdout_ = mode;
    return *this;
}

Command& Command::stderr_mode(Stdio mode) {
    stderr_ = mode;
    return *this;
}

Command& Command::confine(std::shared_ptr<Sandbox> sandbox) {
    sandbox_ = std::move(sandbox);
    return *this;
}

// These members are defined here, not in the header, because destroying the unique_ptr needs the
// complete Handle type, which the header only declares.
PipeEnd::PipeEnd() = default;
PipeEnd::PipeEnd(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
PipeEnd::PipeEnd(PipeEnd&& other) noexcept = default;
PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept = default;
PipeEnd::~PipeEnd() = default;

bool PipeEnd::is_open() const {
    return handle_ != nullptr;
}

std::size_t PipeEnd::read(std::span<char> buffer) {
    // The handle is null after default construction, a move or close(); that raises an error here,
    // so it cannot pass for the 0 that means end of stream.
    if (!handle_) {
        throw process_os::closed_pipe_error();
    }
    return handle_->read(buffer);
}

std::string PipeEnd::read_to_end() {
    std::string bytes;
    std::size_t used = 0;
    for (;;) {
        // Keeps at least 16 KiB free for each read, so a count of 0 can't come from an empty
        // buffer. The first pass allocates 64 KiB; with 50 KiB used only 14 KiB are left, and the
        // size doubles to 128 KiB.
        if (bytes.size() - used < 16 * 1024) {
            bytes.resize(std::max<std::size_t>(bytes.size() * 2, 64 * 1024));
        }
        const std::size_t count = read(std::span(bytes).subspan(used));
        if (count == 0) {
            // Cuts off the part of the buffer that was grown but never filled.
            bytes.resize(used);
            return bytes;
        }
        used += count;
    }
}

void PipeEnd::write_all(std::string_view bytes) {
    if (!handle_) {
        throw process_os::closed_pipe_error();
    }
    handle_->write_all(bytes);
}

void PipeEnd::close() {
    handle_.reset();
}

namespace {

// A child that asked to be confined never runs unconfined.
void refuse_unconfinable(const Command& command) {
    // The text behind the optional becomes the exception's explanation, ahead of the error code's
    // own message.
    if (command.sandbox() && confinement_unavailable()) {
        throw std::system_error(std::make_error_code(std::errc::operation_not_supported),
                                *confinement_unavailable());
    }
}

// Waiting failed after a successful start: end the tree and reap the child, unless the system
// refused to end it; then it is released, and reaped once it ends where the OS keeps zombies.
Output communicate(Child::State& state, std::string_view input,
                   std::optional<std::chrono::milliseconds> limit) {
    try {
        return state.communicate(input, limit);
    } catch (const std::system_error& error) {
        state.close_pipes();
        // If kill() throws, wait() is skipped, so this can't block on a child that is still
        // running. The second error is dropped in favour of the first.
        try {
            state.kill();
            state.wait();
        } catch (const std::system_error&) {
        }
        // The distinct type lets callers tell a failed wait from a failed start, which happens
        // outside this function.
        throw WaitError(error.code(), error.what());
    }
}

}  // namespace

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}
// A moved-from Child has a null state_, which the methods below dereference unchecked: only assign
// to it or destroy it.
Child::Child(Child&& other) noexcept = default;
Child& Child::operator=(Child&& other) noexcept = default;
Child::~Child() = default;

Child Child::spawn(const Command& command) {
    // Checked before the start, so a refusal leaves no process to clean up.
    refuse_unconfinable(command);
    return Child(process_os::start(command, command.stdin_mode(), command.stdout_mode(),
                                   command.stderr_mode()));
}

std::optional<PipeEnd> Child::take_stdin() {
    return state_->take(ChildStream::in);
}
std::optional<PipeEnd> Child::take_stdout() {
    return state_->take(ChildStream::out);
}
std::optional<PipeEnd> Child::take_stderr() {
    return state_->take(ChildStream::err);
}

std::optional<ExitCode> Child::try_wait() {
    return state_->try_wait();
}

ExitCode Child::wait() {
    return state_->wait();
}

Ending Child::ending() const {
    return state_->ending();
}

void Child::kill() {
    state_->kill();
}

std::shared_ptr<ProcessTree> Child::tree() const {
    return state_->tree();
}

Output Child::wait_with_output(std::optional<std::chrono::milliseconds> limit) {
    // The qualifier is needed: inside the class, a plain communicate would find the member
    // function instead.
    return platform::communicate(*state_, {}, limit);
}

Output Child::communicate(std::string_view input, std::optional<std::chrono::milliseconds> limit) {
    return platform::communicate(*state_, input, limit);
}

Output run(const Command& command, std::optional<std::string> input,
           std::optional<std::chrono::milliseconds> limit) {
    refuse_unconfinable(command);
    // The command's own stream modes are not consulted here; all three streams are piped whatever
    // it says.
    const std::unique_ptr<Child::State> state =
        process_os::start(command, Stdio::piped, Stdio::piped, Stdio::piped);
    // The view stays valid because `input` is this function's own copy; no input and an empty
    // string are treated alike.
    return platform::communicate(*state, input ? std::string_view(*input) : std::string_view(),
                                 limit);
}

}  // namespace platform
