// The suite writes into pipes of tools that may have stopped reading.
#pragma once

namespace platform {

// Ignores SIGPIPE for the whole process, so a write to a closed pipe fails with EPIPE instead of
// ending the suite. Safe to call any number of times, from any thread. Throws std::system_error.
void ignore_broken_pipe_signal();

}  // namespace platform
