#include <gtest/gtest.h>

#include <cstdint>

#include "platform/backtrace.h"

namespace platform {
namespace {

// A helper that leaves its own frame out, as a failure's constructor does.
[[gnu::noinline]] StackTrace capture_for_caller() {
    return capture_stack_trace(1);
}

// The assignment after the call keeps the call out of tail position, so the frame stays.
[[gnu::noinline]] void capture_in_named_function(StackTrace& trace) {
    trace = capture_for_caller();
}

// Without symbols a frame is its module and offset: the innermost frame lies in the caller of
// the helper, inside this program, and the offset is the distance from the module's start.
TEST(BacktraceWindows, NamesEachFrameByModuleAndOffset) {
    StackTrace trace;
    capture_in_named_function(trace);
    const std::vector<StackFrame> frames = describe_stack_trace(trace);
    ASSERT_EQ(frames.size(), trace.return_addresses.size());
    ASSERT_GE(frames.size(), 2u);
    const auto function_start = reinterpret_cast<std::uintptr_t>(&capture_in_named_function);
    const std::uintptr_t return_address = trace.return_addresses[0];
    EXPECT_GT(return_address, function_start);
    EXPECT_LT(return_address - function_start, 256u);
    EXPECT_EQ(frames[0].module, "platform_test.exe");
    EXPECT_EQ(frames[1].module, "platform_test.exe");
    const std::uintptr_t module_start = return_address - frames[0].module_offset;
    EXPECT_EQ(trace.return_addresses[1] - module_start, frames[1].module_offset);
}

}  // namespace
}  // namespace platform
