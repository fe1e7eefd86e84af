/*
 * Turns environment variables into what is shown of tool runs. configure_tool_runs reads them
 * strictly and returns the first complaint as text, while tool_run_notes reads the two display
 * settings anew and takes the default for a malformed one. No setting is stored between the calls;
 * what lasts is the trace file, handed on to trace_runs_to.
 */
#include "runner/tool_run_notes.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "runner/env_number.h"
#include "runner/tool_runs.h"
#include "runner/utf8.h"

namespace runner {
namespace {

constexpr std::string_view k_failed_runs_variable = "NATIVE_VESK_FAILED_RUNS";
constexpr std::string_view k_slow_run_variable = "NATIVE_VESK_SLOW_RUN";
constexpr std::string_view k_trace_file_variable = "NATIVE_VESK_TRACE_FILE";

// Beyond a day of seconds no tool run is meant to be called slow.
constexpr std::uint64_t k_slow_run_limit = 86400;

std::optional<std::string> setting(std::string_view name) {
    return platform::get_env(name);
}

// True when unset, nullopt when malformed. The text must be exactly 1 or 0, so "yes" and "01" are
// both malformed.
std::optional<bool> failed_runs_shown() {
    const std::optional<std::string> value = setting(k_failed_runs_variable);
    if (!value) {
        return true;
    }
    if (*value == "1" || *value == "0") {
        return *value == "1";
    }
    return std::nullopt;
}

// nullopt when malformed; zero when slow runs are not shown.
std::optional<std::chrono::seconds> slow_run_threshold() {
    const std::optional<std::string> value = setting(k_slow_run_variable);
    if (!value) {
        return k_default_slow_run;
    }
    const std::optional<std::uint64_t> seconds = parse_env_number(*value);
    // The limit itself is allowed: 86400 passes and 86401 is malformed.
    if (!seconds || *seconds > k_slow_run_limit) {
        return std::nullopt;
    }
    return std::chrono::seconds(*seconds);
}

}  // namespace

std::optional<std::string> configure_tool_runs() {
    // Asks whether the optional is empty, not whether the bool is false, so a setting of 0 passes.
    // A malformed value implies that the variable is set, which is why setting() can be
    // dereferenced below.
    if (!failed_runs_shown()) {
        return std::string(k_failed_runs_variable) +
               " must be 1 (show the tool runs of each failed case, the default) or 0 (do not), "
               "got: " +
               decode_utf8_lossy(*setting(k_failed_runs_variable));
    }
    if (!slow_run_threshold()) {
        return std::string(k_slow_run_variable) +
               " must be a whole number of seconds up to 86400 (0 shows no slow run), got: " +
               decode_utf8_lossy(*setting(k_slow_run_variable));
    }
    // Comes last, so that a malformed setting above returns before the trace file is created or
    // emptied.
    if (const std::optional<std::string> path = setting(k_trace_file_variable)) {
        std::FILE* const file = platform::open_file_for_writing(platform::path_from_utf8(*path));
        if (file == nullptr) {
            return std::string(k_trace_file_variable) + ": cannot write " +
                   decode_utf8_lossy(*path) + ": " + std::generic_category().message(errno);
        }
        // The file is left open on purpose: runs are appended to it until the last one has ended.
        trace_runs_to(file);
    }
    return std::nullopt;
}

std::string tool_run_notes(bool traced) {
    std::string text;
    if (!traced && failed_runs_shown().value_or(true)) {
        text += failed_runs_note();
    }
    const std::chrono::seconds threshold = slow_run_threshold().value_or(k_default_slow_run);
    // Zero has to be caught before the call, since slow_runs would take it as a threshold that
    // every kept run reaches.
    if (const std::string slow = threshold.count() > 0 ? slow_runs(threshold) : ""; !slow.empty()) {
        text += "\nslow tool runs, " + std::to_string(threshold.count()) +
                " s or longer (NATIVE_VESK_SLOW_RUN sets the seconds, 0 shows none):\n" + slow;
    }
    return text;
}

}  // namespace runner
