// Windows: no confinement of a child is offered; children run unconfined, and starting one in a
// sandbox fails.
#include "platform/confinement.h"

namespace platform {

struct Sandbox::Keeper {};

const std::optional<std::string>& confinement_unavailable() {
    static const std::optional<std::string> reason = "not available on Windows";
    return reason;
}

bool confinement_scopes_processes() {
    return false;
}

std::vector<ConfinementLayer> confinement_layers() {
    return {};
}

std::string confinement_layers_trace() {
    return {};
}

std::vector<UnprotectedDirectory> unprotected_directories(
    const std::vector<std::filesystem::path>&) {
    return {};
}

Sandbox::Sandbox(std::vector<std::filesystem::path> writable)
    : writable_(std::move(writable)), keeper_(std::make_unique<Keeper>()) {}

Sandbox::~Sandbox() = default;

}  // namespace platform
