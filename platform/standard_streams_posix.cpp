// POSIX: standard streams carry bytes unchanged already.
#include "platform/standard_streams.h"

namespace platform {

void use_binary_standard_streams() {}

}  // namespace platform
