// What the scenario tool does to processes and places beyond its own run: the ways out of its
// sandbox that it attempts on request, as a build with a bug (or a hostile one) might, each of
// which either gets out or is refused with the system's reason; and the signal with which a later
// run of its case ends a process that an earlier one started, as a real tool's `stop` would.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace selftest {

// True when `scenario` names an attempt of attempt_escape.
bool is_escape(std::string_view scenario);

// Attempts the way out that `scenario` names, with its target taken from the environment
// (SCENARIO_PATH, SCENARIO_PID, SCENARIO_SOCKET, SCENARIO_FD): nullopt when it got out, else
// what was refused and why ("cannot signal the suite: Operation not permitted").
std::optional<std::string> attempt_escape(std::string_view scenario);

// This process's id.
long process_id();

// Ends the process `pid` with SIGTERM: nullopt when the signal went, else why not ("cannot
// signal WHOM: ...").
std::optional<std::string> signal_process(long pid, std::string_view whom);

}  // namespace selftest
