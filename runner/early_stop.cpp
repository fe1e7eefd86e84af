/*
 * Holds one process-wide hook in an atomic pointer.
 */
#include "runner/early_stop.h"

#include <atomic>

namespace runner {
namespace {

std::atomic<void (*)()> early_stop_hook{nullptr};

}  // namespace

void on_early_stop(void (*hook)()) {
    early_stop_hook = hook;
}

void run_early_stop_hook() {
    // Loaded once, so the pointer tested is the one called.
    if (void (*hook)() = early_stop_hook.load()) {
        hook();
    }
}

}  // namespace runner
