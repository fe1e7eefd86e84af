// POSIX (GCC's unwinder and elfutils): _Unwind_Backtrace walks the stack with the unwinder that
// C++ exceptions use already (glibc's backtrace() would do the same, but sanitizers wrap it in a
// frame of their own); libdw names the modules, functions and source lines.
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>
#include <unwind.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/backtrace.h"

namespace platform {
namespace {

constexpr std::size_t k_max_frames = 64;

struct DwflEnd {
    void operator()(Dwfl* dwfl) const { dwfl_end(dwfl); }
};
using DwflHandle = std::unique_ptr<Dwfl, DwflEnd>;

std::string demangle(const char* symbol) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(symbol);
}

[[noreturn]] void throw_dwfl_error(const char* call) {
    throw std::runtime_error(std::string("cannot read the modules of this process: ") + call +
                             ": " + dwfl_errmsg(-1));
}

// Separate debug information is not looked for: the standard lookup may ask a debuginfod server
// over the network, which a failing test must never wait for. Each module's own symbols and
// line tables are used.
int no_separate_debuginfo(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*,
                          GElf_Word, char**) {
    return -1;
}

// Every module mapped into this process, as /proc/self/maps lists them.
DwflHandle report_own_modules() {
    // libdw keeps the pointer, so the callbacks live as long as the process.
    static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, no_separate_debuginfo,
                                             nullptr, nullptr};
    DwflHandle dwfl(dwfl_begin(&callbacks));
    if (!dwfl) {
        throw_dwfl_error("dwfl_begin");
    }
    dwfl_report_begin(dwfl.get());
    const int reported = dwfl_linux_proc_report(dwfl.get(), getpid());
    if (reported > 0) {
        throw std::runtime_error(
            std::string("cannot read the modules of this process: dwfl_linux_proc_report: ") +
            std::strerror(reported));
    }
    if (reported < 0) {
        throw_dwfl_error("dwfl_linux_proc_report");
    }
    if (dwfl_report_end(dwfl.get(), nullptr, nullptr) != 0) {
        throw_dwfl_error("dwfl_report_end");
    }
    return dwfl;
}

StackFrame describe_frame(Dwfl* dwfl, std::uintptr_t return_address) {
    StackFrame frame;
    // A return address may already belong to the next line or function; the call is one byte
    // before it.
    const Dwarf_Addr call = return_address - 1;
    Dwfl_Module* module = dwfl_addrmodule(dwfl, call);
    if (module == nullptr) {
        frame.module_offset = return_address;
        return frame;
    }
    Dwarf_Addr start = 0;
    const char* module_name =
        dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (module_name != nullptr) {
        frame.module = std::filesystem::path(module_name).filename().string();
    }
    frame.module_offset = return_address - start;
    if (const char* symbol = dwfl_module_addrname(module, call)) {
        frame.function = demangle(symbol);
    }
    if (Dwfl_Line* line = dwfl_module_getsrc(module, call)) {
        int line_number = 0;
        int column = 0;
        if (const char* file =
                dwfl_lineinfo(line, nullptr, &line_number, &column, nullptr, nullptr)) {
            frame.file = file;
            frame.line = line_number;
            frame.column = column;
        }
    }
    return frame;
}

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

[[gnu::noinline]] StackTrace capture_stack_trace(std::size_t skip) {
    WalkState state;
    // The first frame that the walk meets is this function's own.
    state.left_to_skip = 1 + skip;
    _Unwind_Backtrace(&record_frame, &state);
    return std::move(state.trace);
}

std::vector<StackFrame> describe_stack_trace(const StackTrace& trace) {
    const DwflHandle dwfl = report_own_modules();
    std::vector<StackFrame> frames;
    frames.reserve(trace.return_addresses.size());
    for (const std::uintptr_t address : trace.return_addresses) {
        frames.push_back(describe_frame(dwfl.get(), address));
    }
    return frames;
}

}  // namespace platform
