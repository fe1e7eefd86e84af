// Whether a run's report is coloured.
#pragma once

#include <optional>
#include <string>

#include "runner/run_options.h"

namespace runner {

// `--color always` and `never` decide alone. `auto` colours only a report that goes to a
// terminal with capture on (uncaptured output of the cases would come between the colours), and
// not when the user has set NO_COLOR to anything but the empty text: `no_color` is its value.
bool wants_color(ColorConfig mode, bool nocapture, bool stdout_is_terminal,
                 const std::optional<std::string>& no_color);

}  // namespace runner
