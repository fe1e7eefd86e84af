// POSIX: threads through pthreads, named and with a chosen stack size.
#include <cxxabi.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/os_error.h"
#include "platform/thread.h"
#include "platform/thread_identity.h"

namespace platform {
namespace {

// The OS keeps at most 15 bytes of a thread's name.
constexpr std::size_t k_os_name_bytes = 15;

// At least the system's minimum, rounded up to whole pages.
std::size_t usable_stack_size(std::size_t requested) {
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t page_size = page > 0 ? static_cast<std::size_t>(page) : 4096;
    const std::size_t size = std::max<std::size_t>(requested, PTHREAD_STACK_MIN);
    if (size > SIZE_MAX - page_size) {
        throw os_error(EINVAL);
    }
    return (size + page_size - 1) / page_size * page_size;
}

class ThreadAttributes {
  public:
    ThreadAttributes() { throw_if_error(pthread_attr_init(&attributes_)); }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    ~ThreadAttributes() { pthread_attr_destroy(&attributes_); }
    pthread_attr_t* get() { return &attributes_; }

  private:
    pthread_attr_t attributes_;
};

}  // namespace

struct Thread::State {
    pthread_t handle{};
    std::string name;
    std::function<void()> body;
    // Written by the thread before it ends; read only after pthread_join.
    bool threw = false;
};

namespace {

extern "C" void* thread_main(void* argument) {
    const std::unique_ptr<std::shared_ptr<Thread::State>> owner(
        static_cast<std::shared_ptr<Thread::State>*>(argument));
    Thread::State& state = **owner;
    thread_identity::set_current_name(state.name);
    // The OS name only helps debuggers and process listings, so a refusal is of no consequence.
    pthread_setname_np(pthread_self(), state.name.substr(0, k_os_name_bytes).c_str());
    // The body and the values it owns are released on this thread as soon as it is done.
    std::function<void()> body = std::move(state.body);
    try {
        body();
    } catch (abi::__forced_unwind&) {
        // Thread cancellation unwinds through here and must go on.
        throw;
    } catch (...) {
        state.threw = true;
    }
    return nullptr;
}

}  // namespace

Thread Thread::start(Options options, std::function<void()> body) {
    auto state = std::make_shared<State>();
    state->name = std::move(options.name);
    state->body = std::move(body);
    auto owner = std::make_unique<std::shared_ptr<State>>(state);
    int result = 0;
    {
        ThreadAttributes attributes;
        if (options.stack_size != 0) {
            throw_if_error(
                pthread_attr_setstacksize(attributes.get(), usable_stack_size(options.stack_size)));
        }
        result = pthread_create(&state->handle, attributes.get(), thread_main, owner.get());
    }
    // EAGAIN also means that no stack of the asked size could be had; the system's default
    // size tells that apart from a system out of threads for now.
    if (result == EAGAIN && options.stack_size != 0) {
        result = pthread_create(&state->handle, nullptr, thread_main, owner.get());
    }
    if (result == EAGAIN) {
        throw WouldBlock(std::error_code(result, os_category()));
    }
    throw_if_error(result);
    // The new thread owns this reference now.
    owner.release();
    Thread thread;
    thread.state_ = std::move(state);
    return thread;
}

Thread::Thread(Thread&& other) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        if (state_) {
            pthread_detach(state_->handle);
        }
        state_ = std::move(other.state_);
    }
    return *this;
}

Thread::~Thread() {
    if (state_) {
        // Detaching a thread that was never joined or detached cannot fail.
        pthread_detach(state_->handle);
    }
}

bool Thread::joinable() const {
    return state_ != nullptr;
}

bool Thread::join() {
    if (!state_) {
        throw os_error(EINVAL);
    }
    throw_if_error(pthread_join(state_->handle, nullptr));
    const bool normal = !state_->threw;
    state_.reset();
    return normal;
}

bool thread_identity::is_main_thread() {
    return ::gettid() == ::getpid();
}

std::size_t processor_count() {
    // The processors this process may run on, which a container or taskset may limit.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<std::size_t>(count);
        }
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}

}  // namespace platform
