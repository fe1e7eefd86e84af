// Finding the caller's own perch when the command line does not name it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vesk/store.h"

namespace vesk {

// The perch registered for `session_id` (VESK_SESSION_ID): the one perch of that session that
// is not a worker. Throws Error whose text begins "vesk: Could not determine your perch" and
// ends with `hint`, a line telling how to name the perch instead.
std::string resolve_own_perch(const Store& store, const std::optional<std::string>& session_id,
                              std::string_view hint);

}  // namespace vesk
