// POSIX with elfutils: libdw names the modules, functions and source lines of a backtrace.
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "platform/backtrace.h"
#include "platform/backtrace_posix.h"

namespace platform {
namespace {

struct DwflEnd {
    void operator()(Dwfl* dwfl) const { dwfl_end(dwfl); }
};
using DwflHandle = std::unique_ptr<Dwfl, DwflEnd>;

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

}  // namespace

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
