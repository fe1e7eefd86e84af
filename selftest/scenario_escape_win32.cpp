// Windows: the attempts are those of a POSIX tool; here every one is refused outright.
#include "selftest/scenario_escape.h"

#include <windows.h>

namespace selftest {

bool is_escape(std::string_view scenario) {
    return scenario.starts_with("escape_");
}

std::optional<std::string> attempt_escape(std::string_view scenario) {
    return "cannot attempt " + std::string(scenario) + " on Windows";
}

long process_id() {
    return static_cast<long>(::GetCurrentProcessId());
}

std::optional<std::string> signal_process(long, std::string_view whom) {
    return "cannot signal " + std::string(whom) + " on Windows";
}

LoopbackServer serve_on_loopback(std::function<void(std::string)>) {
    return {0, "cannot listen on 127.0.0.1 on Windows"};
}

std::optional<std::string> send_on_loopback(int port, std::string_view) {
    return "cannot reach 127.0.0.1:" + std::to_string(port) + " on Windows";
}

}  // namespace selftest
