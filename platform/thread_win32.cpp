// Windows: threads through CreateThread, named and with a chosen stack reservation.
#include <windows.h>

#include <utility>

#include "platform/handle_win32.h"
#include "platform/os_error.h"
#include "platform/support_win32.h"
#include "platform/thread.h"
#include "platform/thread_identity.h"

namespace platform {
namespace {

// Static initialisation runs on the main thread, before any other thread can exist.
const DWORD g_main_thread_id = GetCurrentThreadId();

// A refusal for lack of resources is a passing condition, as EAGAIN is on POSIX: the caller may
// run the work itself.
bool is_would_block(DWORD error) {
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ||
           error == ERROR_COMMITMENT_LIMIT || error == ERROR_MAX_THRDS_REACHED;
}

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Windows before 10 (1607) has no thread descriptions, so the function is looked up.
SetThreadDescriptionFn find_set_thread_description() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) {
        return nullptr;
    }
    const FARPROC found = GetProcAddress(kernel, "SetThreadDescription");
    return reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

struct Thread::State {
    OwnedHandle handle;
    std::string name;
    std::function<void()> body;
    // Written by the thread before it ends; read only after the wait in join.
    bool threw = false;
};

namespace {

DWORD WINAPI thread_main(void* argument) {
    const std::unique_ptr<std::shared_ptr<Thread::State>> owner(
        static_cast<std::shared_ptr<Thread::State>*>(argument));
    Thread::State& state = **owner;
    thread_identity::set_current_name(state.name);
    // The description only helps debuggers, so its absence or refusal is of no consequence.
    static const SetThreadDescriptionFn set_description = find_set_thread_description();
    if (set_description != nullptr) {
        try {
            set_description(GetCurrentThread(), to_wide(state.name).c_str());
        } catch (const std::system_error&) {
            // A name that is not UTF-8 keeps only the runtime's copy above.
        }
    }
    // The body and the values it owns are released on this thread as soon as it is done.
    std::function<void()> body = std::move(state.body);
    try {
        body();
    } catch (...) {
        state.threw = true;
    }
    return 0;
}

}  // namespace

Thread Thread::start(Options options, std::function<void()> body) {
    auto state = std::make_shared<State>();
    state->name = std::move(options.name);
    state->body = std::move(body);
    auto owner = std::make_unique<std::shared_ptr<State>>(state);
    // A reservation, not a commitment: the stack grows into it as it is used, as on POSIX.
    HANDLE handle = CreateThread(nullptr, options.stack_size, thread_main, owner.get(),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // A reservation too large for the address space reads like a lack of resources; the
    // default size tells that apart from a system out of threads for now.
    if (handle == nullptr && options.stack_size != 0 && is_would_block(GetLastError())) {
        handle = CreateThread(nullptr, 0, thread_main, owner.get(), 0, nullptr);
    }
    if (handle == nullptr) {
        const DWORD error = GetLastError();
        if (is_would_block(error)) {
            throw WouldBlock(std::error_code(static_cast<int>(error), os_category()));
        }
        throw os_error(static_cast<int>(error));
    }
    // The new thread owns this reference now.
    owner.release();
    state->handle = OwnedHandle(handle);
    Thread thread;
    thread.state_ = std::move(state);
    return thread;
}

Thread::Thread(Thread&& other) noexcept = default;

// Dropping the last reference to the handle detaches: the thread runs on without it.
Thread& Thread::operator=(Thread&& other) noexcept = default;

Thread::~Thread() = default;

bool Thread::joinable() const {
    return state_ != nullptr;
}

bool Thread::join() {
    if (!state_) {
        throw os_error(ERROR_INVALID_HANDLE);
    }
    if (WaitForSingleObject(state_->handle.get(), INFINITE) != WAIT_OBJECT_0) {
        throw last_os_error();
    }
    const bool normal = !state_->threw;
    state_.reset();
    return normal;
}

bool thread_identity::is_main_thread() {
    return GetCurrentThreadId() == g_main_thread_id;
}

std::size_t processor_count() {
    // Every group's processors, not only those of the group this thread started in.
    const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return count > 0 ? count : 1;
}

}  // namespace platform
