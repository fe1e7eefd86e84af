#include "runner/case_exit.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "runner/console_write.h"
#include "runner/panic.h"

namespace runner {
namespace {

thread_local const std::string* current_case = nullptr;

// Runs on the thread that called exit(), before anything else is torn down.
void end_run_on_case_exit() {
    const std::string* name = current_case;
    if (name == nullptr) {
        return;
    }
    // The lock stays taken: nothing that other threads write may follow this line.
    console_mutex().lock();
    // The status says it all when standard error is gone.
    static_cast<void>(write_stream_locked(
        stderr, "error: test case `" + *name + "` called exit() while the run was active\n"));
    std::_Exit(101);
}

}  // namespace

void guard_exits_from_test_cases() {
    static const bool guarded = std::atexit(&end_run_on_case_exit) == 0;
    if (!guarded) {
        stop_run_control("cannot watch for test cases that call exit()");
    }
}

RunningCase::RunningCase(const std::string& name) : previous_(current_case) {
    current_case = &name;
}

RunningCase::~RunningCase() {
    current_case = previous_;
}

std::optional<std::string> running_case_name() {
    return current_case == nullptr ? std::nullopt : std::optional<std::string>(*current_case);
}

}  // namespace runner
