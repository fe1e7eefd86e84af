// Windows: the system walks the stack (RtlCaptureStackBackTrace, from the unwind tables of each
// module); a frame is named by its module and the offset in it.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/backtrace.h"
#include "platform/support_win32.h"

namespace platform {
namespace {

constexpr DWORD k_max_frames = 64;

// The module that holds the call before `return_address` and the offset in it; a frame that no
// module holds, or whose module's name cannot be read, keeps what could be found.
StackFrame describe_frame(std::uintptr_t return_address) {
    StackFrame frame;
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(return_address - 1), &module)) {
        frame.module_offset = return_address;
        return frame;
    }
    frame.module_offset = return_address - reinterpret_cast<std::uintptr_t>(module);
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return frame;
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    frame.module = to_utf8(std::filesystem::path(path).filename().wstring());
    return frame;
}

}  // namespace

[[gnu::noinline]] StackTrace capture_stack_trace(std::size_t skip) {
    void* addresses[k_max_frames];
    // This function's own frame is left out too.
    const DWORD left_out = 1 + static_cast<DWORD>(std::min<std::size_t>(skip, k_max_frames));
    const USHORT count = RtlCaptureStackBackTrace(left_out, k_max_frames, addresses, nullptr);
    StackTrace trace;
    for (USHORT i = 0; i < count; ++i) {
        trace.return_addresses.push_back(reinterpret_cast<std::uintptr_t>(addresses[i]));
    }
    return trace;
}

std::vector<StackFrame> describe_stack_trace(const StackTrace& trace) {
    std::vector<StackFrame> frames;
    frames.reserve(trace.return_addresses.size());
    for (const std::uintptr_t address : trace.return_addresses) {
        frames.push_back(describe_frame(address));
    }
    return frames;
}

}  // namespace platform
