// POSIX (GCC's unwinder): _Unwind_Backtrace walks the stack with the unwinder that C++
// exceptions use already (glibc's backtrace() would do the same, but sanitizers wrap it in a
// frame of their own).
#include <cxxabi.h>
#include <unwind.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/backtrace.h"
#include "platform/backtrace_posix.h"

namespace platform {
namespace {

constexpr std::size_t k_max_frames = 64;

struct WalkState {
    std::size_t left_to_skip = 0;
    StackTrace trace;
};

_Unwind_Reason_Code record_frame(_Unwind_Context* context, void* state_pointer) {
    auto& state = *static_cast<WalkState*>(state_pointer);
    if (state.left_to_skip > 0) {
        --state.left_to_skip;
        return _URC_NO_REASON;
    }
    const _Unwind_Ptr address = _Unwind_GetIP(context);
    if (address == 0) {
        return _URC_END_OF_STACK;
    }
    state.trace.return_addresses.push_back(address);
    return state.trace.return_addresses.size() < k_max_frames ? _URC_NO_REASON : _URC_END_OF_STACK;
}

}  // namespace

std::string demangle(const char* symbol) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(symbol);
}

[[gnu::noinline]] StackTrace capture_stack_trace(std::size_t skip) {
    WalkState state;
    // The first frame that the walk meets is this function's own.
    state.left_to_skip = 1 + skip;
    _Unwind_Backtrace(&record_frame, &state);
    return std::move(state.trace);
}

}  // namespace platform
