// POSIX: commands are typed into a POSIX shell.
#include "platform/shell.h"

namespace platform {

Shell user_shell() {
    return Shell::posix;
}

}  // namespace platform
