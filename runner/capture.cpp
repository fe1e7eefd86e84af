#include "runner/capture.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <source_location>
#include <streambuf>
#include <type_traits>
#include <utility>

#include "platform/thread.h"
#include "runner/case_exit.h"
#include "runner/console_write.h"
#include "runner/panic.h"
#include "runner/raised_failure.h"

namespace runner {
namespace {

// The calling thread's capture. A thread_local has no destructor (see platform/thread.h), so
// the slot holds its reference in plain bytes, and whoever sets a capture on a thread removes it
// before the thread ends.
class CaptureSlot {
  public:
    CaptureBuffer* get() const noexcept { return engaged_ ? held()->get() : nullptr; }

    std::shared_ptr<CaptureBuffer> exchange(std::shared_ptr<CaptureBuffer> buffer) noexcept {
        std::shared_ptr<CaptureBuffer> previous;
        if (engaged_) {
            previous = std::move(*held());
            std::destroy_at(held());
            engaged_ = false;
        }
        if (buffer) {
            std::construct_at(reinterpret_cast<std::shared_ptr<CaptureBuffer>*>(bytes_),
                              std::move(buffer));
            engaged_ = true;
        }
        return previous;
    }

    std::shared_ptr<CaptureBuffer> copy() const noexcept { return engaged_ ? *held() : nullptr; }

  private:
    std::shared_ptr<CaptureBuffer>* held() const noexcept {
        return std::launder(reinterpret_cast<std::shared_ptr<CaptureBuffer>*>(bytes_));
    }

    alignas(std::shared_ptr<CaptureBuffer>) mutable unsigned char bytes_[sizeof(
        std::shared_ptr<CaptureBuffer>)];
    bool engaged_ = false;
};
static_assert(std::is_trivially_destructible_v<CaptureSlot>);

thread_local CaptureSlot thread_capture;

constexpr std::string_view k_truncation_note =
    "\n[captured output truncated: no memory for more]\n";

// Stands in for the buffers of std::cout and std::cerr. It keeps no put area, so every write
// reaches the capture or the console at once.
class CaptureStreamBuf : public std::streambuf {
  public:
    explicit CaptureStreamBuf(std::FILE* stream) : stream_(stream) {}

  protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) {
            return traits_type::not_eof(ch);
        }
        const char c = traits_type::to_char_type(ch);
        return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
    }

    // Always reports every byte written: std::cout and std::cerr are shared by every test case,
    // and one failure would set their error state and silence all later output. A capture
    // notes its own truncation; a console error leaves the stream ready for the next write.
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        const std::string_view text(bytes, static_cast<std::size_t>(count));
        if (CaptureBuffer* capture = thread_capture.get()) {
            capture->append(text);
            return count;
        }
        const std::lock_guard lock(console_mutex());
        if (!write_stream_locked(stream_, text)) {
            std::clearerr(stream_);
        }
        return count;
    }

  private:
    std::FILE* stream_;
};

[[noreturn]] void write_capture_and_abort() {
    const std::shared_ptr<CaptureBuffer> buffer = set_capture(nullptr);
    const std::source_location here = std::source_location::current();
    std::string report;
    if (std::current_exception()) {
        const RaisedFailure raised =
            describe_current_exception(here.file_name(), here.line(), here.column());
        report = failure_report(platform::current_thread_name().value_or("<unnamed>"),
                                platform::current_thread_number(), raised.file, raised.line,
                                raised.column, raised.report_message());
    } else {
        report = failure_report(platform::current_thread_name().value_or("<unnamed>"),
                                platform::current_thread_number(), here,
                                "terminate called without an active exception");
    }
    {
        const std::lock_guard lock(console_mutex());
        // The process is aborting: a write that fails has no one left to tell.
        if (buffer) {
            static_cast<void>(write_stream_locked(stdout, buffer->contents()));
        }
        static_cast<void>(write_stream_locked(stderr, report));
    }
    std::abort();
}

std::atomic<bool> uncaptured_output_shown{true};

void print_to(std::FILE* stream, std::string_view text) {
    if (CaptureBuffer* capture = thread_capture.get()) {
        capture->append(text);
    } else if (!uncaptured_output_shown) {
        return;
    } else if (stream == stdout) {
        write_stdout(text);
    } else {
        write_stderr(text);
    }
}

}  // namespace

void CaptureBuffer::append(std::string_view bytes) noexcept {
    const std::lock_guard lock(mutex_);
    if (truncated_) {
        return;
    }
    try {
        bytes_.append(bytes);
    } catch (const std::exception&) {
        // Out of memory or beyond a string's size: keep what fits, and say so once the test
        // case is done. Later bytes would leave a hole, so they go too.
        truncated_ = true;
    }
}

std::string CaptureBuffer::contents() const {
    const std::lock_guard lock(mutex_);
    return truncated_ ? bytes_ + std::string(k_truncation_note) : bytes_;
}

std::shared_ptr<CaptureBuffer> current_capture() {
    return thread_capture.copy();
}

std::shared_ptr<CaptureBuffer> set_capture(std::shared_ptr<CaptureBuffer> buffer) noexcept {
    return thread_capture.exchange(std::move(buffer));
}

ScopedCapture::ScopedCapture(std::shared_ptr<CaptureBuffer> buffer, bool active) : active_(active) {
    if (active_) {
        previous_ = set_capture(std::move(buffer));
    }
}

ScopedCapture::~ScopedCapture() {
    restore();
}

void ScopedCapture::restore() noexcept {
    if (active_) {
        set_capture(std::move(previous_));
        active_ = false;
    }
}

void print(std::string_view text) {
    print_to(stdout, text);
}

void eprint(std::string_view text) {
    print_to(stderr, text);
}

void show_uncaptured_output(bool shown) {
    uncaptured_output_shown = shown;
}

void install_capture_hooks() {
    static const bool installed = [] {
        // Never destroyed: the standard streams flush through them while the process exits,
        // after every function-local static is gone.
        auto* out = new CaptureStreamBuf(stdout);
        auto* err = new CaptureStreamBuf(stderr);
        std::cout.flush();
        std::cerr.flush();
        std::clog.flush();
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
        std::clog.rdbuf(err);
        std::set_terminate(&write_capture_and_abort);
        return true;
    }();
    static_cast<void>(installed);
}

platform::Thread spawn_thread(std::string name, std::function<void()> body) {
    return platform::Thread::start(
        platform::Thread::Options{std::move(name), 0},
        [buffer = current_capture(), case_name = running_case_name(), body = std::move(body)] {
            const ScopedCapture capture(buffer);
            std::optional<RunningCase> running;
            if (case_name) {
                running.emplace(*case_name);
            }
            try {
                body();
            } catch (...) {
                // Only a runner::Failure knows where it was raised;
                // anything else is reported where it was caught.
                const std::source_location here = std::source_location::current();
                report_failure(
                    describe_current_exception(here.file_name(), here.line(), here.column()));
                throw;
            }
        });
}

}  // namespace runner
