// The portable half of the process layer: building a command description.
#include "platform/process.h"

#include <utility>

namespace platform {

Command::Command(std::string program) : program_(std::move(program)) {}

Command& Command::arg(std::string value) {
    args_.push_back(std::move(value));
    return *this;
}

Command& Command::env(std::string name, std::string value) {
    env_changes_.push_back(EnvChange{std::move(name), std::move(value)});
    return *this;
}

Command& Command::env_remove(std::string name) {
    env_changes_.push_back(EnvChange{std::move(name), std::nullopt});
    return *this;
}

Command& Command::stdin_mode(Stdio mode) {
    stdin_ = mode;
    return *this;
}

Command& Command::stdout_mode(Stdio mode) {
    stdout_ = mode;
    return *this;
}

Command& Command::stderr_mode(Stdio mode) {
    stderr_ = mode;
    return *this;
}

}  // namespace platform
