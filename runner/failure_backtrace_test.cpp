#include "runner/failure_backtrace.h"

#include <gtest/gtest.h>

namespace runner {
namespace {

// Each frame shows what is known of it: the function and its source location, the location
// without a column, the module and offset where there are no symbols (as on Windows), and the
// bare address where not even the module is known.
TEST(FailureBacktrace, FormatsEveryFrameWithWhatIsKnownOfIt) {
    const std::vector<platform::StackFrame> frames = {
        {"native_vesk", 0x1234, "(anonymous namespace)::native_setup()", "tests/native_vesk.cpp",
         524, 22},
        {"libstdc++.so.6", 0x99, "std::function<void ()>::operator()() const",
         "/usr/include/c++/12/bits/std_function.h", 591, 0},
        {"native_vesk.exe", 0x1a2b3c, "", "", 0, 0},
        {"", 0x7f0012345678, "", "", 0, 0},
    };
    EXPECT_EQ(format_frames(frames),
              "   0: (anonymous namespace)::native_setup()\n"
              "             at tests/native_vesk.cpp:524:22\n"
              "   1: std::function<void ()>::operator()() const\n"
              "             at /usr/include/c++/12/bits/std_function.h:591\n"
              "   2: native_vesk.exe+0x1a2b3c\n"
              "   3: 0x7f0012345678\n");
}

}  // namespace
}  // namespace runner
