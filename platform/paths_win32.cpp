// Windows: paths read with backslashes.
#include <algorithm>

#include "platform/paths.h"

namespace platform {

std::string native_source_path(std::string_view build_path) {
    std::string path(build_path);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace platform
