// POSIX: a child's end by its exit code or by the signal that ended it.
#include <signal.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/process_ending.h"

namespace platform {
namespace {

// The signals a child is usually ended by; numbers differ between systems, names do not.
constexpr std::pair<int, std::string_view> k_signal_names[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},     {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},       {SIGFPE, "SIGFPE"},
    {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"},     {SIGUSR2, "SIGUSR2"},
    {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},     {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"}, {SIGSYS, "SIGSYS"},   {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
};

std::string signal_name_in_parentheses(int signal) {
    for (const auto& [number, name] : k_signal_names) {
        if (number == signal) {
            return " (" + std::string(name) + ")";
        }
    }
    return "";
}

}  // namespace

std::string describe_ending(ExitCode exit_code, Ending ending) {
    if (ending.signal == 0) {
        return "exit code " + std::to_string(exit_code);
    }
    return "killed by signal " + std::to_string(ending.signal) +
           signal_name_in_parentheses(ending.signal) + (ending.core_dumped ? ", core dumped" : "");
}

}  // namespace platform
