// The requests to stop that reach a console program from outside: SIGINT, SIGTERM and SIGHUP on
// POSIX; Ctrl-C, Ctrl-Break and the closing of the console on Windows.
#pragma once

#include <string_view>

namespace platform {

// On the first such request, runs `clean_up` once on a thread of its own with the request's name
// ("SIGTERM", "Ctrl-C", "the console's closing", ...), then ends the process
// the way the request would have without it (by the same signal on POSIX, so that a shell sees
// 128 + N). A request that comes while `clean_up` runs waits for it, and so does a return from
// main. Call it from the main thread before any other thread starts: on POSIX the signals are
// blocked in every thread and taken by one waiting thread. A signal that the process inherited
// ignored stays ignored, for the process and for the programs it starts. Throws
// std::system_error.
void on_interrupt(void (*clean_up)(std::string_view request));

}  // namespace platform
