// Windows: commands are typed into cmd.exe.
#include "platform/shell.h"

namespace platform {

Shell user_shell() {
    return Shell::cmd;
}

}  // namespace platform
