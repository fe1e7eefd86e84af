// The note after a report whose failing cases may owe their failure to the confinement of the
// tool they ran: a tool that was refused a write or an operation says so in words that the note
// looks for, while nothing in the report itself names confinement.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// Whether a tool's output speaks of a refused write or operation: the system's "Permission
// denied", "Operation not permitted", "Read-only file system", or the words a few runtimes use
// for them (sqlite's "unable to open database file", Python's "out of pty devices").
bool speaks_of_refusal(std::string_view output);

// The paths that a tool's output names where it speaks of a refusal, in their order, each once:
// on a line with a refusal, the last word before it that is an absolute path or one in the home
// ("/x/y", "~/x", "C:\x"), without the quotes and the colon around it.
std::vector<std::string> refused_paths(std::string_view output);

// A case starts on this thread: what an earlier case on it saw is forgotten.
void start_confined_case();

// A tool run of the case on this thread ran confined and wrote these outputs.
void watch_confined_output(std::string_view stdout_bytes, std::string_view stderr_bytes);

// The case on this thread ends. A failing one whose confined tool spoke of a refusal makes the
// note due.
void end_confined_case(bool failed);

// Whether a failing case made the note due.
bool confinement_note_due();

// The note for the end of the run: the paths that confined tools of failing cases were refused,
// where their output named some, with the likely cause in the tool; what a confined tool may
// write (the temporary directory is `temporary_directory`); how to turn confinement off.
std::string confinement_note(const std::filesystem::path& temporary_directory,
                             const std::vector<std::string>& paths);

// The same with the paths that the failing cases' tools named so far.
std::string confinement_note(const std::filesystem::path& temporary_directory);

}  // namespace runner
