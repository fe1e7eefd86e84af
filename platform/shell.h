// The command interpreter a user of this platform types commands into.
#pragma once

namespace platform {

enum class Shell { posix, cmd };

// A POSIX shell on POSIX systems, cmd.exe on Windows.
Shell user_shell();

}  // namespace platform
