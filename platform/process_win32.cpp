// Windows: children started with CreateProcessW in a job object of their own, fed and drained
// through overlapped pipes by one wait loop.
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/environment_block.h"
#include "platform/handle_win32.h"
#include "platform/launch_win32.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/process_os.h"
#include "platform/support_win32.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD k_chunk = 64 * 1024;

// The child's handles are made inheritable only while this is held, and closed before it is
// released: a child started meanwhile by another thread can never inherit them, even where the
// explicit handle list below is not honoured.
std::mutex spawn_mutex;

struct Pipe {
    OwnedHandle parent;  // overlapped, for the wait loop
    OwnedHandle child;   // synchronous, as a child's runtime expects its standard handles
};

// Anonymous pipes cannot do overlapped I/O, so each pipe is a named one with a name of its own.
Pipe make_pipe(bool parent_reads) {
    static std::atomic<unsigned long> counter{0};
    constexpr int k_attempts = 64;
    for (int attempt = 0; attempt < k_attempts; ++attempt) {
        const std::wstring name = L"\\\\.\\pipe\\native_vesk-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(counter.fetch_add(1));
        const DWORD direction = parent_reads ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND;
        HANDLE server = CreateNamedPipeW(
            name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
            k_chunk, k_chunk, 0, nullptr);
        if (server == INVALID_HANDLE_VALUE) {
            // Another pipe of that name (a left-over of an earlier process with the same id).
            if (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_PIPE_BUSY) {
                continue;
            }
            throw last_os_error();
        }
        Pipe pipe{OwnedHandle(server), {}};
        const DWORD access = parent_reads ? GENERIC_WRITE | FILE_READ_ATTRIBUTES
                                          : GENERIC_READ | FILE_WRITE_ATTRIBUTES;
        HANDLE client = CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (client == INVALID_HANDLE_VALUE) {
            throw last_os_error();
        }
        pipe.child = OwnedHandle(client);
        return pipe;
    }
    throw os_error(ERROR_PIPE_BUSY);
}

OwnedHandle open_null(bool child_reads) {
    HANDLE handle =
        CreateFileW(L"NUL", child_reads ? GENERIC_READ : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw last_os_error();
    }
    return OwnedHandle(handle);
}

// A duplicate of the suite's own standard handle, or nothing when the suite has none.
OwnedHandle duplicate_standard(DWORD which) {
    HANDLE own = GetStdHandle(which);
    if (own == nullptr || own == INVALID_HANDLE_VALUE) {
        return {};
    }
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        throw last_os_error();
    }
    return OwnedHandle(duplicate);
}

class AttributeList {
  public:
    explicit AttributeList(std::vector<HANDLE>& inherited) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            throw last_os_error();
        }
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                       inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                       nullptr)) {
            const std::system_error error = last_os_error();
            DeleteProcThreadAttributeList(list_);
            throw error;
        }
    }
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    ~AttributeList() { DeleteProcThreadAttributeList(list_); }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

  private:
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The suite's environment with the command's changes applied; empty when there are none, so
// that the child inherits the block as it is.
std::wstring child_environment(const Command& command) {
    if (command.env_changes().empty()) {
        return {};
    }
    std::vector<WideEnvChange> changes;
    for (const EnvChange& change : command.env_changes()) {
        WideEnvChange wide{to_wide(change.name), std::nullopt};
        if (change.value) {
            wide.value = to_wide(*change.value);
        }
        if (!valid_environment_change(wide)) {
            throw os_error(ERROR_INVALID_PARAMETER);
        }
        changes.push_back(std::move(wide));
    }
    wchar_t* own = GetEnvironmentStringsW();
    if (own == nullptr) {
        throw last_os_error();
    }
    std::vector<std::wstring> entries = parse_environment_block(own);
    FreeEnvironmentStringsW(own);
    return environment_block(apply_environment_changes(std::move(entries), changes));
}

ExitCode exit_code_of(HANDLE process) {
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) {
        throw last_os_error();
    }
    // NTSTATUS codes such as 0xC0000005 read as the negative numbers they are as 32-bit values.
    return static_cast<ExitCode>(static_cast<std::int32_t>(code));
}

// The job object that holds a child and everything it starts. Closed when the child is
// released: from then on ending the tree does nothing.
class Job final : public ProcessTree {
  public:
    Job(OwnedHandle job, OwnedHandle leader) : job_(std::move(job)), leader_(std::move(leader)) {}

    // Termination completes after TerminateJobObject returns; waiting for the child makes sure
    // that nothing it was doing (a file made in its home, say) completes afterwards.
    void end() override {
        const std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        terminate();
    }

    void close() {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }

    // Ends the tree even once it is closed: the job and the leader's handle are still held, so
    // no other process can be hit.
    void end_released() {
        const std::lock_guard lock(mutex_);
        terminate();
    }

    bool leader_has_ended() const { return WaitForSingleObject(leader_.get(), 0) == WAIT_OBJECT_0; }

  private:
    void terminate() {
        if (!TerminateJobObject(job_.get(), 1) ||
            WaitForSingleObject(leader_.get(), INFINITE) == WAIT_FAILED) {
            throw last_os_error();
        }
    }

    std::mutex mutex_;
    OwnedHandle job_;
    OwnedHandle leader_;
    bool closed_ = false;
};

// The jobs of children released while they ran, for end_released_children. Never destroyed: a
// child may be released while the process exits.
class ReleasedJobs {
  public:
    static ReleasedJobs& instance() {
        static ReleasedJobs* const jobs = new ReleasedJobs;
        return *jobs;
    }

    void adopt(std::shared_ptr<Job> job) {
        const std::lock_guard lock(mutex_);
        std::erase_if(jobs_,
                      [](const std::shared_ptr<Job>& held) { return held->leader_has_ended(); });
        jobs_.push_back(std::move(job));
    }

    void end_all() {
        std::vector<std::shared_ptr<Job>> jobs;
        {
            const std::lock_guard lock(mutex_);
            jobs.swap(jobs_);
        }
        std::optional<std::system_error> failure;
        for (const std::shared_ptr<Job>& job : jobs) {
            try {
                job->end_released();
            } catch (const std::system_error& error) {
                failure = error;
            }
        }
        if (failure) {
            throw *failure;
        }
    }

  private:
    ReleasedJobs() = default;

    std::mutex mutex_;
    std::vector<std::shared_ptr<Job>> jobs_;
};

// One overlapped transfer on a pipe end, awaited to its end: the bytes moved, or nullopt at the
// end of the stream. Throws std::system_error.
template <typename Start>
std::optional<DWORD> transfer_blocking(HANDLE pipe, HANDLE event, Start start) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    if (!start(&overlapped) && GetLastError() != ERROR_IO_PENDING) {
        if (GetLastError() == ERROR_BROKEN_PIPE) {
            return std::nullopt;
        }
        throw last_os_error();
    }
    DWORD count = 0;
    if (!GetOverlappedResult(pipe, &overlapped, &count, TRUE)) {
        if (GetLastError() == ERROR_BROKEN_PIPE) {
            return std::nullopt;
        }
        throw last_os_error();
    }
    return count;
}

class OverlappedPipeEnd final : public PipeEnd::Handle {
  public:
    explicit OverlappedPipeEnd(OwnedHandle pipe) : pipe_(std::move(pipe)), event_(make_event()) {}

    std::size_t read(std::span<char> buffer) override {
        if (buffer.empty()) {
            return 0;
        }
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), k_chunk));
        for (;;) {
            const std::optional<DWORD> count =
                transfer_blocking(pipe_.get(), event_.get(), [&](OVERLAPPED* overlapped) {
                    return ReadFile(pipe_.get(), buffer.data(), size, nullptr, overlapped);
                });
            // A zero-length write by the child arrives as an empty read; only a broken pipe
            // ends the stream.
            if (!count || *count > 0) {
                return count.value_or(0);
            }
        }
    }

    void write_all(std::string_view bytes) override {
        while (!bytes.empty()) {
            const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), k_chunk));
            const std::optional<DWORD> count =
                transfer_blocking(pipe_.get(), event_.get(), [&](OVERLAPPED* overlapped) {
                    return WriteFile(pipe_.get(), bytes.data(), size, nullptr, overlapped);
                });
            if (!count) {
                throw os_error(ERROR_BROKEN_PIPE);
            }
            bytes.remove_prefix(*count);
        }
    }

  private:
    OwnedHandle pipe_;
    OwnedHandle event_;
};

class Win32Child final : public Child::State {
  public:
    OwnedHandle process;
    std::shared_ptr<Job> job;
    std::optional<ExitCode> exit_code;
    OwnedHandle in;
    OwnedHandle out;
    OwnedHandle err;

    Win32Child() = default;
    Win32Child(const Win32Child&) = delete;
    Win32Child& operator=(const Win32Child&) = delete;
    // A released child is never ended through its tree; Windows keeps no zombies to reap. One
    // still running is kept for end_released_children.
    ~Win32Child() override {
        if (job) {
            job->close();
            if (!exit_code && !has_ended()) {
                ReleasedJobs::instance().adopt(job);
            }
        }
    }

    // The exit code once the child has ended within `timeout` milliseconds, else nullopt.
    std::optional<ExitCode> reap(DWORD timeout) {
        if (exit_code) {
            return exit_code;
        }
        switch (WaitForSingleObject(process.get(), timeout)) {
            case WAIT_OBJECT_0:
                exit_code = exit_code_of(process.get());
                return exit_code;
            case WAIT_TIMEOUT:
                return std::nullopt;
            default:
                throw last_os_error();
        }
    }

    bool has_ended() const { return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; }

    std::optional<PipeEnd> take(ChildStream stream) override {
        OwnedHandle& pipe = stream == ChildStream::in ? in : stream == ChildStream::out ? out : err;
        if (!pipe) {
            return std::nullopt;
        }
        return PipeEnd(std::make_unique<OverlappedPipeEnd>(std::move(pipe)));
    }

    void close_pipes() override {
        in.reset();
        out.reset();
        err.reset();
    }

    std::optional<ExitCode> try_wait() override { return reap(0); }

    ExitCode wait() override { return *reap(INFINITE); }

    // The exit code says it all: an exception that ended the process is its NTSTATUS code.
    Ending ending() const override { return {}; }

    void kill() override {
        if (exit_code) {
            return;
        }
        try {
            job->end();
        } catch (const std::system_error&) {
            // Refused because the process has just ended: there is nothing left to terminate.
            if (has_ended()) {
                return;
            }
            throw;
        }
    }

    std::shared_ptr<ProcessTree> tree() const override { return job; }

    Output communicate(std::string_view input,
                       std::optional<std::chrono::milliseconds> limit) override;
};

std::unique_ptr<Win32Child> start(const Command& command, Stdio in, Stdio out, Stdio err) {
    Launch launch = launch_of(command.program(), command.args());
    std::wstring environment = child_environment(command);

    auto state = std::make_unique<Win32Child>();
    OwnedHandle child_ends[3];
    OwnedHandle* const parent_ends[3] = {&state->in, &state->out, &state->err};
    const Stdio modes[3] = {in, out, err};
    const DWORD standard[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int stream = 0; stream < 3; ++stream) {
        const bool child_reads = stream == 0;
        switch (modes[stream]) {
            case Stdio::inherit:
                child_ends[stream] = duplicate_standard(standard[stream]);
                break;
            case Stdio::null:
                child_ends[stream] = open_null(child_reads);
                break;
            case Stdio::piped: {
                Pipe pipe = make_pipe(!child_reads);
                child_ends[stream] = std::move(pipe.child);
                *parent_ends[stream] = std::move(pipe.parent);
                break;
            }
        }
    }

    std::vector<HANDLE> inherited;
    for (const OwnedHandle& end : child_ends) {
        if (end) {
            inherited.push_back(end.get());
        }
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_ends[0].get();
    startup.StartupInfo.hStdOutput = child_ends[1].get();
    startup.StartupInfo.hStdError = child_ends[2].get();
    std::optional<AttributeList> attributes;
    if (!inherited.empty()) {
        attributes.emplace(inherited);
        startup.lpAttributeList = attributes->get();
    }

    PROCESS_INFORMATION info{};
    {
        const std::lock_guard lock(spawn_mutex);
        BOOL created = TRUE;
        for (HANDLE handle : inherited) {
            created =
                created && SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        }
        if (created) {
            created = CreateProcessW(
                launch.application.empty() ? nullptr : launch.application.c_str(),
                launch.command_line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE,
                EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                environment.empty() ? nullptr : environment.data(), nullptr, &startup.StartupInfo,
                &info);
        }
        const DWORD error = GetLastError();
        // Closed under the lock whatever happened, so that no inheritable handle outlives it.
        for (OwnedHandle& end : child_ends) {
            end.reset();
        }
        if (!created) {
            throw os_error(static_cast<int>(error));
        }
    }
    const OwnedHandle thread(info.hThread);
    state->process = OwnedHandle(info.hProcess);
    // Into its job before it runs, so that nothing it starts escapes the job.
    OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
    HANDLE leader = nullptr;
    if (!job || !AssignProcessToJobObject(job.get(), state->process.get()) ||
        !DuplicateHandle(GetCurrentProcess(), state->process.get(), GetCurrentProcess(), &leader,
                         SYNCHRONIZE, FALSE, 0) ||
        ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const std::system_error error = last_os_error();
        if (leader != nullptr) {
            CloseHandle(leader);
        }
        TerminateProcess(state->process.get(), 1);
        WaitForSingleObject(state->process.get(), INFINITE);
        throw error;
    }
    state->job = std::make_shared<Job>(std::move(job), OwnedHandle(leader));
    return state;
}

// One overlapped transfer at a time on one of the child's pipes. A transfer still in flight is
// cancelled and awaited before its buffer or handle can go away.
class Transfer {
  public:
    explicit Transfer(OwnedHandle& pipe) : pipe_(pipe), event_(make_event()) {}
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() { cancel(); }

    bool open() const { return static_cast<bool>(pipe_); }
    bool pending() const { return pending_; }
    HANDLE event() const { return event_.get(); }

    // Starts a read or a write; false when it failed at once (the error is in GetLastError).
    bool start_read() {
        buffer_.resize(k_chunk);
        return started(ReadFile(pipe_.get(), buffer_.data(), k_chunk, nullptr, begin()));
    }
    bool start_write(std::string_view bytes) {
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), k_chunk));
        return started(WriteFile(pipe_.get(), bytes.data(), size, nullptr, begin()));
    }

    // Completes the transfer whose event is signalled: the bytes moved, or nullopt on an error
    // (left in GetLastError).
    std::optional<DWORD> finish() {
        pending_ = false;
        DWORD count = 0;
        if (!GetOverlappedResult(pipe_.get(), &overlapped_, &count, FALSE)) {
            return std::nullopt;
        }
        return count;
    }

    std::string_view received(DWORD count) const { return {buffer_.data(), count}; }

    void close() {
        cancel();
        pipe_.reset();
    }

  private:
    OVERLAPPED* begin() {
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = event_.get();
        return &overlapped_;
    }

    bool started(BOOL done) {
        if (!done && GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        // Also a transfer done at once signals its event, so both paths finish alike.
        pending_ = true;
        return true;
    }

    void cancel() {
        if (pending_) {
            CancelIoEx(pipe_.get(), &overlapped_);
            DWORD count = 0;
            GetOverlappedResult(pipe_.get(), &overlapped_, &count, TRUE);
            pending_ = false;
        }
    }

    OwnedHandle& pipe_;
    OwnedHandle event_;
    OVERLAPPED overlapped_{};
    bool pending_ = false;
    std::vector<char> buffer_;
};

DWORD milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left, 0, INFINITE - 1));
}

// Feeds `input` to the child's stdin (then closes it) while draining its stdout and stderr,
// all in one wait loop, so that no pipe can fill up and hold the child, whatever order it reads
// and writes in. Then waits for the child's end, until the deadline if there is one.
Output communicate_or_throw(Win32Child& state, std::string_view input,
                            std::optional<std::chrono::milliseconds> limit) {
    // Without a limit every wait is unbounded and the deadline is never consulted.
    const Clock::time_point deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
    const auto timeout = [&] { return limit ? milliseconds_until(deadline) : INFINITE; };
    Output output;
    if (input.empty()) {
        state.in.reset();
    }
    std::size_t written = 0;
    bool out_failed = false;
    bool err_failed = false;
    Transfer writer(state.in);
    Transfer out_reader(state.out);
    Transfer err_reader(state.err);
    struct Stream {
        Transfer& transfer;
        std::string* sink;  // nullptr for the writer
        bool* failed;
    };
    const std::array<Stream, 3> streams = {Stream{writer, nullptr, nullptr},
                                           Stream{out_reader, &output.stdout_bytes, &out_failed},
                                           Stream{err_reader, &output.stderr_bytes, &err_failed}};

    // Ends the tree and stops listening: a pipe that something outside the tree still holds
    // may stay open for as long as that holder likes.
    const auto on_deadline = [&] {
        output.output_held = state.has_ended();
        for (const Stream& stream : streams) {
            stream.transfer.close();
        }
        state.kill();
        output.exit_code = state.wait();
        output.timed_out = true;
        return output;
    };

    for (;;) {
        for (const Stream& stream : streams) {
            if (!stream.transfer.open() || stream.transfer.pending()) {
                continue;
            }
            const bool started = stream.sink ? stream.transfer.start_read()
                                             : stream.transfer.start_write(input.substr(written));
            if (!started) {
                // The end of a stream, or a child that closed its input before taking
                // everything (the rest is dropped); any other read error empties the stream.
                if (stream.sink && GetLastError() != ERROR_BROKEN_PIPE) {
                    *stream.failed = true;
                }
                stream.transfer.close();
            }
        }
        std::vector<HANDLE> events;
        std::vector<const Stream*> waiting;
        for (const Stream& stream : streams) {
            if (stream.transfer.pending()) {
                events.push_back(stream.transfer.event());
                waiting.push_back(&stream);
            }
        }
        if (events.empty()) {
            break;
        }
        const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(events.size()),
                                                    events.data(), FALSE, timeout());
        if (result == WAIT_TIMEOUT) {
            return on_deadline();
        }
        if (result >= WAIT_OBJECT_0 + events.size()) {
            throw last_os_error();
        }
        const Stream& stream = *waiting[result - WAIT_OBJECT_0];
        const std::optional<DWORD> count = stream.transfer.finish();
        if (!count) {
            if (stream.sink && GetLastError() != ERROR_BROKEN_PIPE) {
                *stream.failed = true;
            }
            stream.transfer.close();
        } else if (stream.sink) {
            stream.sink->append(stream.transfer.received(*count));
        } else {
            written += *count;
            if (written == input.size()) {
                stream.transfer.close();
            }
        }
    }
    // A stream whose reading failed counts as empty rather than as a partial text.
    if (out_failed) {
        output.stdout_bytes.clear();
    }
    if (err_failed) {
        output.stderr_bytes.clear();
    }
    const std::optional<ExitCode> code = state.reap(timeout());
    if (!code) {
        return on_deadline();
    }
    output.exit_code = *code;
    return output;
}

}  // namespace

Output Win32Child::communicate(std::string_view input,
                               std::optional<std::chrono::milliseconds> limit) {
    return communicate_or_throw(*this, input, limit);
}

std::unique_ptr<Child::State> process_os::start(const Command& command, Stdio in, Stdio out,
                                                Stdio err) {
    return platform::start(command, in, out, err);
}

std::system_error process_os::closed_pipe_error() {
    return os_error(ERROR_INVALID_HANDLE);
}

void end_released_children() {
    ReleasedJobs::instance().end_all();
}

}  // namespace platform
