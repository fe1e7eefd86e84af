// Confining what a child may write: a program under test that ignores the home it was given must
// not reach the user's real files. Where the system offers no such restriction, children run
// unconfined, and the reason says why.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace platform {

// Whether this process can confine its children's writes: nullopt when it can, else the reason
// it cannot, in words for a person ("kernel without Landlock"). Asked of the system once.
const std::optional<std::string>& confinement_unavailable();

// Calls `start`, which starts one child, on a short-lived thread of its own that first restricts
// itself, so that the child and everything it starts may create, write, rename and remove files
// only beneath `writable`, and write only to existing devices elsewhere; everything stays
// readable and executable. The calling thread and the rest of the process stay unrestricted.
// Requires confinement_unavailable() to be nullopt. Throws std::system_error when the
// restriction cannot be taken (the error names the directory it concerns), and whatever `start`
// throws.
void start_confined(std::span<const std::filesystem::path> writable,
                    const std::function<void()>& start);

}  // namespace platform
