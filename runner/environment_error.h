// A malformed environment value that run control cannot go on without.
#pragma once

#include <source_location>
#include <string>

namespace runner {

// Found while reading the run's settings and handed up as a value; the entry point stops run
// control with it, and the failure report names `where`, the place that found it.
struct EnvironmentError {
    std::string message;
    std::source_location where;
};

}  // namespace runner
