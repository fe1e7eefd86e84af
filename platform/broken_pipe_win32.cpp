// Windows: a write to a closed pipe fails with ERROR_NO_DATA; there is no signal to ignore.
#include "platform/broken_pipe.h"

namespace platform {

void ignore_broken_pipe_signal() {}

}  // namespace platform
