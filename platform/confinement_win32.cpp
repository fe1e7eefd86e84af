// Windows: no confinement of a child's writes is offered; children run unconfined.
#include <system_error>

#include "platform/confinement.h"

namespace platform {

const std::optional<std::string>& confinement_unavailable() {
    static const std::optional<std::string> reason = "not available on Windows";
    return reason;
}

void start_confined(std::span<const std::filesystem::path>, const std::function<void()>&) {
    throw std::system_error(std::make_error_code(std::errc::operation_not_supported),
                            *confinement_unavailable());
}

}  // namespace platform
