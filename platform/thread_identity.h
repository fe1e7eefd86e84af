// Inside the platform layer: what identifies the calling thread in reports, shared by every OS's
// thread source.
#pragma once

#include <string>

namespace platform::thread_identity {

// Records the name given at start; called first thing on a new thread. Only the address is kept:
// the name must stay in place for as long as the thread runs.
void set_current_name(const std::string& name);

// Whether the calling thread is the process's main thread. Each OS's thread source defines it.
bool is_main_thread();

}  // namespace platform::thread_identity
