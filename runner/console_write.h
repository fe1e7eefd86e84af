// Writes to the real standard streams, flushed at once and serialised by one lock, so that a
// report written while the streams are held is never interleaved with other output.
#pragma once

#include <cstdio>
#include <mutex>
#include <string_view>

namespace runner {

// The lock that holds both standard streams.
std::mutex& console_mutex();

// Writes all bytes to `stream` and flushes it; the caller holds console_mutex(). Returns false
// on a write error, leaving errno set.
bool write_stream_locked(std::FILE* stream, std::string_view bytes);

// Takes console_mutex() and writes; throws std::system_error on a write error.
void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);

}  // namespace runner
