// The failure a check raises: a message and the source location of the failing check.
#pragma once

#include <source_location>
#include <string>

namespace runner {

struct Failure {
    std::string message;
    std::source_location where;
};

}  // namespace runner
