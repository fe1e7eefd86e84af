/*
 * Builds the texts of common failures for callers to throw; usage errors carry exit code 2, the
 * others keep Error's default of 1.
 */
#include "vesk/error.h"

#include "vesk/files.h"

namespace vesk {

Error usage_error(const std::string& problem, std::string_view synopsis) {
    return Error("vesk: " + problem + "\nusage: vesk " + std::string(synopsis) +
                     "\n(vesk help lists every command)",
                 k_exit_usage);
}

Error no_perch_error(const std::string& id) {
    return Error("NO_PERCH:" + id + "\nvesk: no perch named " + id +
                 " (register it with: vesk setup " + id + ")");
}

Error file_error(std::string_view doing, const std::filesystem::path& path, std::error_code code) {
    // utf8_of keeps the path in UTF-8 whatever the system's narrow encoding is.
    return Error("vesk: cannot " + std::string(doing) + " " + utf8_of(path) + ": " +
                 code.message());
}

}  // namespace vesk
