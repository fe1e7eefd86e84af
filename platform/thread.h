// Threads with a name and a chosen stack size, and the facts about threads the runner reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace platform {

// The system refused a new thread for now (EAGAIN); the caller may run the work itself.
class WouldBlock : public std::system_error {
  public:
    using std::system_error::system_error;
};

// Every thread_local in this project is trivially destructible. One with a destructor makes
// MinGW's runtime delete its key for thread-exit destructors at process exit, under a lock that
// is sometimes never released, so that a Windows program hangs after its last line. The Windows
// lane checks every program for them.
class Thread {
  public:
    struct Options {
        std::string name;            // reported by current_thread_name() inside the thread
        std::size_t stack_size = 0;  // bytes; 0 means the system default
    };

    // Starts `body` on a new thread. Throws WouldBlock, or std::system_error for other errors.
    static Thread start(Options options, std::function<void()> body);

    Thread() = default;
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Detaches a thread that was not joined.
    ~Thread();

    bool joinable() const;
    // Waits for the end; true when the body returned normally, false when it threw.
    bool join();

    struct State;  // opaque, defined by the OS source

  private:
    std::shared_ptr<State> state_;
};

// The name given at start; "main" on the main thread; nullopt on other threads.
std::optional<std::string> current_thread_name();
// A process-wide number for the calling thread: the main thread is 1, later threads count up
// in the order in which they first ask.
std::uint64_t current_thread_number();
// Processors the OS reports; 1 when it reports none.
std::size_t processor_count();

}  // namespace platform
