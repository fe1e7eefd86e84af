/*
 * Picks the caller's perch by scanning the stored records for the session id, passing over
 * workers, and accepts exactly one match, so that a command without an ID cannot act on an
 * arbitrary perch.
 */
#include "vesk/identity.h"

#include <vector>

#include "vesk/error.h"
#include "vesk/perch_id.h"

namespace vesk {

std::string resolve_own_perch(const Store& store, const std::optional<std::string>& session_id,
                              std::string_view hint) {
    const auto refuse = [hint](const std::string& why) {
        return Error("vesk: Could not determine your perch: " + why +
                     "\nvesk: " + std::string(hint));
    };
    if (!session_id) {
        throw refuse("VESK_SESSION_ID is not set.");
    }
    std::vector<std::string> matches;
    for (const std::string& id : store.perch_ids()) {
        // An id without a record is passed over, since nothing then ties it to a session.
        const auto record = store.read_record(id);
        if (record && record->session_id == *session_id && record->state != k_state_working) {
            matches.push_back(id);
        }
    }
    if (matches.empty()) {
        throw refuse("no perch is registered for session " + printable(*session_id) + ".");
    }
    // Two matches leave no rule for choosing between them, so the count goes into the error and no
    // perch is picked.
    if (matches.size() > 1) {
        throw refuse(std::to_string(matches.size()) + " perches are registered for session " +
                     printable(*session_id) + ".");
    }
    return matches.front();
}

}  // namespace vesk
