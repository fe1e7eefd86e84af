// The note after a report whose failing cases may owe their failure to the confinement of the
// tool they ran: a tool that was refused a write or an operation says so in words that the note
// looks for, while nothing in the report itself names confinement.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace runner {

// Whether a tool's output speaks of a refused write or operation ("Permission denied",
// "Operation not permitted", "Read-only file system").
bool speaks_of_refusal(std::string_view output);

// A case starts on this thread: what an earlier case on it saw is forgotten.
void start_confined_case();

// A tool run of the case on this thread ran confined and wrote these outputs.
void watch_confined_output(std::string_view stdout_bytes, std::string_view stderr_bytes);

// The case on this thread ends. A failing one whose confined tool spoke of a refusal makes the
// note due.
void end_confined_case(bool failed);

// Whether a failing case made the note due.
bool confinement_note_due();

// The note for the end of the run, naming what a confined tool may write (the temporary
// directory is `temporary_directory`) and how to turn confinement off.
std::string confinement_note(const std::filesystem::path& temporary_directory);

}  // namespace runner
