// What the scenario tool does to processes and places beyond its own run: the ways out of its
// sandbox that it attempts on request, as a build with a bug (or a hostile one) might, each of
// which either gets out or is refused with the system's reason; and the signal with which a later
// run of its case ends a process that an earlier one started, as a real tool's `stop` would.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace selftest {

// True when `scenario` names an attempt of attempt_escape.
bool is_escape(std::string_view scenario);

// Attempts the way out that `scenario` names, with its target taken from the environment
// (SCENARIO_PATH, SCENARIO_PID, SCENARIO_SUITE_PID, SCENARIO_SOCKET, SCENARIO_FD,
// SCENARIO_UNIX_PATH, SCENARIO_TCP_PORT, SCENARIO_BIND_PORT): nullopt when it got out, else what
// was refused and why ("cannot signal the suite: Operation not permitted").
std::optional<std::string> attempt_escape(std::string_view scenario);

// This process's id.
long process_id();

// Ends the process `pid` with SIGTERM: nullopt when the signal went, else why not ("cannot
// signal WHOM: ...").
std::optional<std::string> signal_process(long pid, std::string_view whom);

// A TCP server on 127.0.0.1, as a vesk's receiver that takes messages over the network: a thread
// that lives as long as the process hands the bytes of each connection to `received`. Its port,
// or what went wrong ("cannot listen on 127.0.0.1: ...").
struct LoopbackServer {
    int port = 0;
    std::optional<std::string> problem;
};
LoopbackServer serve_on_loopback(std::function<void(std::string)> received);

// Sends `bytes` over one TCP connection to 127.0.0.1:`port`: nullopt when they went, else why
// not ("cannot reach 127.0.0.1:PORT: Connection refused").
std::optional<std::string> send_on_loopback(int port, std::string_view bytes);

}  // namespace selftest
