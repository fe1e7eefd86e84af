// The environment variables that run control and the suite read: the settings of a run, the
// description of the terminal and the session the tools under test join. A program that runs a
// built suite and wants only its own settings to count clears every one of them.
#pragma once

#include <array>
#include <string_view>

namespace runner {

inline constexpr std::array<std::string_view, 22> k_environment_variables{
    "NATIVE_VESK_TEST_THREADS",
    "NATIVE_VESK_NOCAPTURE",
    "NATIVE_VESK_UNSTABLE",
    "NATIVE_VESK_SHUFFLE",
    "NATIVE_VESK_SHUFFLE_SEED",
    "NATIVE_VESK_TIME_UNIT",
    "NATIVE_VESK_TIME_INTEGRATION",
    "NATIVE_VESK_TIME_DOCTEST",
    "NATIVE_VESK_MIN_STACK",
    "NATIVE_VESK_BACKTRACE",
    "NATIVE_VESK_TOOL_TIMEOUT",
    "NATIVE_VESK_TRACE",
    "NATIVE_VESK_KEEP_HOME",
    "NATIVE_VESK_CONFINE",
    "NATIVE_VESK_FAILED_RUNS",
    "NATIVE_VESK_SLOW_RUN",
    "NATIVE_VESK_TRACE_FILE",
    "TERM",
    "TERMINFO",
    "TERMINFO_DIRS",
    "MSYSCON",
    "VESK_SESSION_ID",
};

}  // namespace runner
