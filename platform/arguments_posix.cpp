// POSIX: arguments are bytes, by convention UTF-8, as the program received them.
#include "platform/arguments.h"

namespace platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return {argv, argv + argc};
}

}  // namespace platform
