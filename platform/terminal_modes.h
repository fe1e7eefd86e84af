// The modes and window size of this process's terminal, kept so that they can be put back after
// children that changed them (raw input, no echo, a window of 1x1), as a shell does after a job.
#pragma once

namespace platform {

// Saves the modes of the terminal on this process's standard streams, the first time only; later
// calls keep what the first saved. Nothing when no standard stream is a terminal.
// Throws std::system_error when the terminal cannot be read.
void save_terminal_modes();

// Puts the saved modes and window size back where they differ now. Nothing when none were saved
// or the terminal is gone. Throws std::system_error when they cannot be set.
void restore_terminal_modes();

}  // namespace platform
