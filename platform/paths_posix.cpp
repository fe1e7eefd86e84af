// POSIX: '/' is the separator already.
#include "platform/paths.h"

namespace platform {

std::string native_source_path(std::string_view build_path) {
    return std::string(build_path);
}

}  // namespace platform
