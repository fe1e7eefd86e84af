/*
 * Decides whether failures carry a call chain, records it and turns it into report text. Capturing
 * keeps return addresses only; names and source lines are looked up when backtrace_lines builds
 * the report, so a failure that is never reported costs no lookup.
 */
#include "runner/failure_backtrace.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "platform/environment.h"

namespace runner {
namespace {

std::string hex(std::uintptr_t value) {
    // Room for "0x", two digits per byte and the terminator: 19 characters for an 8-byte value.
    char text[2 + 2 * sizeof value + 1];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string frame_name(const platform::StackFrame& frame) {
    if (!frame.function.empty()) {
        return frame.function;
    }
    if (!frame.module.empty()) {
        return frame.module + "+" + hex(frame.module_offset);
    }
    // Without a module, this field holds the bare address.
    return hex(frame.module_offset);
}

}  // namespace

bool backtraces_enabled() {
    // Initialised once, even with several threads; later changes to the variable have no effect.
    // "00" enables backtraces, as only an exact "0" is excluded.
    static const bool enabled = [] {
        const std::optional<std::string> value = platform::get_env("NATIVE_VESK_BACKTRACE");
        return value && !value->empty() && *value != "0";
    }();
    return enabled;
}

platform::StackTrace capture_failure_backtrace() {
    if (!backtraces_enabled()) {
        return {};
    }
    // This function's own frame is left out.
    return platform::capture_stack_trace(1);
}

std::string format_frames(const std::vector<platform::StackFrame>& frames) {
    std::string text;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const platform::StackFrame& frame = frames[index];
        char number[24];
        std::snprintf(number, sizeof number, "%4zu: ", index);
        text += number;
        text += frame_name(frame);
        text += "\n";
        if (!frame.file.empty()) {
            text += "             at " + frame.file + ":" + std::to_string(frame.line);
            // Column 0 means unknown.
            if (frame.column != 0) {
                text += ":" + std::to_string(frame.column);
            }
            text += "\n";
        }
    }
    return text;
}

std::string backtrace_lines(const platform::StackTrace& trace) {
    if (trace.return_addresses.empty()) {
        return "stack backtrace: not recorded for this failure\n";
    }
    // A failed lookup becomes a line of text, so the failure report itself survives.
    try {
        return "stack backtrace:\n" + format_frames(platform::describe_stack_trace(trace));
    } catch (const std::exception& error) {
        return std::string("stack backtrace unavailable: ") + error.what() + "\n";
    }
}

}  // namespace runner
