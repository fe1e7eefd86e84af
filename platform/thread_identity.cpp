#include "platform/thread_identity.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/thread.h"

namespace platform {
namespace {

// The OS may keep only a few bytes of a thread's name; the full name is the thread's own, and
// this points at it (a pointer, since a thread_local has no destructor: see platform/thread.h).
thread_local const std::string* t_name = nullptr;
thread_local std::uint64_t t_number = 0;
std::atomic<std::uint64_t> g_next_number{2};

}  // namespace

void thread_identity::set_current_name(const std::string& name) {
    t_name = &name;
}

std::optional<std::string> current_thread_name() {
    if (t_name != nullptr) {
        return *t_name;
    }
    if (thread_identity::is_main_thread()) {
        return std::string("main");
    }
    return std::nullopt;
}

std::uint64_t current_thread_number() {
    if (t_number == 0) {
        t_number = thread_identity::is_main_thread()
                       ? 1
                       : g_next_number.fetch_add(1, std::memory_order_relaxed);
    }
    return t_number;
}

}  // namespace platform
