// The call chain of the running thread: taken cheaply where something goes wrong, described
// (modules, function names, source lines) only when it is shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The return addresses of a call chain, innermost first.
struct StackTrace {
    std::vector<std::uintptr_t> return_addresses;
};

// The call chain of the calling thread, at most 64 frames. The first address lies in the
// function that calls this one, or `skip` frames further out (for callers that are helpers
// themselves).
StackTrace capture_stack_trace(std::size_t skip = 0);

// What is known of one frame of a StackTrace.
struct StackFrame {
    std::string module;                // file name of the executable or library; empty if unknown
    std::uintptr_t module_offset = 0;  // the return address relative to the module's start
    std::string function;              // demangled; empty where the module has no symbols
    std::string file;                  // source file; empty without debug information
    int line = 0;
    int column = 0;  // 0 when the debug information has none
};

// One StackFrame per return address, in the same order. Throws std::runtime_error when the
// process's modules cannot be read at all.
std::vector<StackFrame> describe_stack_trace(const StackTrace& trace);

}  // namespace platform
