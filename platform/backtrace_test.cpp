#include "platform/backtrace.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

int capture_line = 0;

// A helper that leaves its own frame out, as a failure's constructor does.
[[gnu::noinline]] StackTrace capture_for_caller() {
    return capture_stack_trace(1);
}

// The assignment after the call keeps the call out of tail position, so the frame stays.
[[gnu::noinline]] void capture_in_named_function(StackTrace& trace) {
    capture_line = __LINE__ + 1;
    trace = capture_for_caller();
}

// The innermost frame is the caller of the helper, with its demangled name and, where the build
// has libdw, the line of the call; its own caller, the test, follows.
TEST(Backtrace, NamesTheFramesAboveTheSkippedOnes) {
    StackTrace trace;
    capture_in_named_function(trace);
    const std::vector<StackFrame> frames = describe_stack_trace(trace);
    ASSERT_EQ(frames.size(), trace.return_addresses.size());
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0].function,
              "platform::(anonymous namespace)::capture_in_named_function(platform::StackTrace&)");
    if (BACKTRACE_LINES) {
        EXPECT_TRUE(frames[0].file.ends_with("platform/backtrace_test.cpp")) << frames[0].file;
        EXPECT_EQ(frames[0].line, capture_line);
    } else {
        EXPECT_EQ(frames[0].file, "");
        EXPECT_EQ(frames[0].line, 0);
    }
    EXPECT_EQ(frames[0].module, "platform_test");
    EXPECT_EQ(frames[1].function,
              "platform::(anonymous namespace)::"
              "Backtrace_NamesTheFramesAboveTheSkippedOnes_Test::TestBody()");
}

}  // namespace
}  // namespace platform
