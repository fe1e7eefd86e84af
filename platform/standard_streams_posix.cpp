// POSIX: standard streams carry bytes unchanged already.
#include "platform/standard_streams.h"

namespace platform {

void use_binary_standard_streams() {}

bool write_standard_stream(std::FILE* stream, std::string_view bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
        return false;
    }
    return std::fflush(stream) == 0;
}

}  // namespace platform
