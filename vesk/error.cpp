#include "vesk/error.h"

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

}  // namespace vesk
