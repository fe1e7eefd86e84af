// The scenario tool's crash: the end a program meets when it touches memory it does not have.
#pragma once

namespace selftest {

// Ends this process as a crash does: by SIGSEGV, without a core dump, on POSIX; by an access
// violation on Windows. Handlers that a runtime or sanitizer installed do not intervene.
[[noreturn]] void crash();

}  // namespace selftest
