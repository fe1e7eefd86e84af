// Windows: an owned kernel handle, opaque to code that includes this header.
#pragma once

#include <utility>

namespace platform {

// Owns a HANDLE (stored as void*, the type Windows gives it); closes it on destruction.
class OwnedHandle {
  public:
    OwnedHandle() = default;
    explicit OwnedHandle(void* handle) : handle_(handle) {}
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }

    void* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset();

  private:
    void* handle_ = nullptr;
};

// A manual-reset event for overlapped I/O. Throws std::system_error.
OwnedHandle make_event();

}  // namespace platform
