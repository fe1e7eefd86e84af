// The process's standard streams as byte streams.
#pragma once

#include <cstdio>
#include <string_view>

namespace platform {

// Makes standard input, output and error carry bytes unchanged: on Windows the C runtime would
// otherwise turn "\n" into "\r\n" on output, "\r\n" into "\n" on input and end input at a
// Ctrl-Z byte. Nothing to do elsewhere. Call before the first read or write. Throws
// std::system_error.
void use_binary_standard_streams();

// Writes the UTF-8 text `bytes` to `stream` (stdout or stderr) and flushes it. To a Windows
// console the text goes as UTF-16 through the console API, so that every letter shows as it is
// whatever the console's code page; to a file or a pipe, and on other systems, the bytes go
// unchanged. Callers serialise their writes. Returns false on a write error, leaving errno set.
bool write_standard_stream(std::FILE* stream, std::string_view bytes);

// Opens each standard stream that the process was started without on the null device, for
// reading only: a file opened later can then never take a standard stream's place, and a write
// to that stream still fails as it would have. Call before anything else is opened. Throws
// std::system_error.
void open_closed_standard_streams();

}  // namespace platform
