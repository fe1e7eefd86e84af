// An interrupt runs the clean-up once, then ends the program as the interrupt would have; a
// second interrupt, and the end of main, wait for a clean-up in progress.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/process.h"
#include "platform/testing/test_processes.h"

namespace platform {
namespace {

#ifdef _WIN32
constexpr std::string_view k_request = "Ctrl-C";
#else
constexpr std::string_view k_request = "SIGINT";
#endif

// The test child takes interrupts with a clean-up that needs 500 ms, delivers one to itself and
// waits, delivers a second once the clean-up has started, or returns from main then.
TEST(Interrupts, TheProgramEndsByTheInterruptOnlyOnceTheCleanUpIsDone) {
    for (const char* how : {"once", "twice", "return"}) {
        SCOPED_TRACE(how);
        const Output output = run(test_child_command({"interrupt", how}));
        EXPECT_EQ(output.stdout_bytes,
                  "clean-up started by " + std::string(k_request) + "\nclean-up done\n");
        EXPECT_EQ(output.stderr_bytes, "");
        EXPECT_EQ(output.exit_code, k_interrupted_exit_code);
    }
}

}  // namespace
}  // namespace platform
