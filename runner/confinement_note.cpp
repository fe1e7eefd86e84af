#include "runner/confinement_note.h"

#include <array>
#include <atomic>

#include "platform/filesystem.h"

namespace runner {
namespace {

constexpr std::array<std::string_view, 3> k_refusals = {
    "Permission denied", "Operation not permitted", "Read-only file system"};

// Per worker thread: a case runs on one thread from its start to its end.
thread_local bool refused_in_case = false;
std::atomic<bool> note_due{false};

}  // namespace

bool speaks_of_refusal(std::string_view output) {
    for (const std::string_view refusal : k_refusals) {
        if (output.find(refusal) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

void start_confined_case() {
    refused_in_case = false;
}

void watch_confined_output(std::string_view stdout_bytes, std::string_view stderr_bytes) {
    if (speaks_of_refusal(stdout_bytes) || speaks_of_refusal(stderr_bytes)) {
        refused_in_case = true;
    }
}

void end_confined_case(bool failed) {
    if (failed && refused_in_case) {
        note_due = true;
    }
    refused_in_case = false;
}

bool confinement_note_due() {
    return note_due;
}

std::string confinement_note(const std::filesystem::path& temporary_directory) {
    return "note: a tool of a failing case was refused a write or an operation (\"Permission "
           "denied\",\n"
           "\"Operation not permitted\" or \"Read-only file system\") while it ran confined, which "
           "may be\n"
           "the cause. A confined tool may write only beneath its home, beneath the temporary "
           "directory\n" +
           platform::path_to_utf8(temporary_directory) +
           ", beneath /dev/shm, and to /dev/null, /dev/zero, /dev/full and its terminal.\n"
           "To run the tools unconfined: NATIVE_VESK_CONFINE=0.\n";
}

}  // namespace runner
