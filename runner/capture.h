// Per-test-case output capture: what a test case prints goes into its own buffer.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/thread.h"

namespace runner {

// The bytes one test case printed, shared by its worker and the threads it starts.
class CaptureBuffer {
  public:
    // Never fails: bytes that do not fit are dropped with everything after them, and the
    // contents end with a note that says so.
    void append(std::string_view bytes) noexcept;
    std::string contents() const;

  private:
    mutable std::mutex mutex_;
    std::string bytes_;
    bool truncated_ = false;
};

// The calling thread's capture buffer, or nullptr. Set by the worker of a test case.
std::shared_ptr<CaptureBuffer> current_capture();
// Makes `buffer` the calling thread's capture (nullptr removes it); returns the previous one. A
// thread that sets a capture removes it before it ends: the reference is not dropped for it.
std::shared_ptr<CaptureBuffer> set_capture(std::shared_ptr<CaptureBuffer> buffer) noexcept;

// Makes a buffer the calling thread's capture for a scope (or until restore()); whatever capture
// the thread had comes back afterwards, also when the scope is left by an exception. An inactive
// scope changes nothing.
class ScopedCapture {
  public:
    explicit ScopedCapture(std::shared_ptr<CaptureBuffer> buffer, bool active = true);
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;
    ~ScopedCapture();

    void restore() noexcept;

  private:
    bool active_;
    std::shared_ptr<CaptureBuffer> previous_;
};

// Print to standard output / standard error, or into the calling thread's capture buffer.
void print(std::string_view text);
void eprint(std::string_view text);

// Whether print and eprint without a capture reach the console (they do at first). Run control
// turns them off once it has ended a run early, and so does an interrupt: the test cases still
// running are abandoned, and the failures that ending their tools causes in them are not theirs
// to report.
void show_uncaptured_output(bool shown);

// Installs the capture hooks once: std::cout and std::cerr write through the calling thread's
// capture when it has one, and a failure that cannot be caught writes the captured bytes to
// standard output before its report.
void install_capture_hooks();

// Starts a thread that inherits the calling thread's capture buffer. Throws like
// platform::Thread::start.
platform::Thread spawn_thread(std::string name, std::function<void()> body);

}  // namespace runner
