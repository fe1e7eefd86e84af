// setup, list, stop, cleanup-session, session-resume, reboot.
#include <chrono>
#include <ostream>

#include "vesk/commands.h"
#include "vesk/error.h"
#include "vesk/identity.h"
#include "vesk/mailbox.h"
#include "vesk/perch_id.h"

namespace vesk {

namespace {

// Sets no state, so the record keeps the one PerchRecord starts with. Outside a session the
// session id is stored as an empty text.
PerchRecord fresh_record(const Context& context, const std::string& id) {
    PerchRecord record;
    record.vesk_id = id;
    record.started = utc_timestamp(std::chrono::system_clock::now());
    record.session_id = context.session_id.value_or("");
    return record;
}

// A perch without a record counts as resumable, so a missing record does not hide it from the
// list.
bool is_resumable(const std::optional<PerchRecord>& record) {
    return !record || (record->state != k_state_working && record->state != k_state_signed_off);
}

}  // namespace

void register_new_perch(const Context& context, const std::string& id) {
    context.store().register_perch(fresh_record(context, id));
    // Printed after register_perch has returned, so a registration that throws never announces
    // READY.
    context.err << "READY:" << id << '\n';
}

int run_setup(Context& context, const Invocation& invocation) {
    // Taken without a test, so the invocation must carry at least one operand.
    const std::string& id = invocation.operands[0];
    check_perch_id(id);
    register_new_perch(context, id);
    return 0;
}

int run_list(Context& context, const Invocation&) {
    const Store store = context.store();
    const std::vector<std::string> ids = store.perch_ids();
    if (ids.empty()) {
        context.err << "No vesks.\n";
        return 0;
    }
    for (const std::string& id : ids) {
        // Record and inbox are read separately and either may be absent; the line then shows
        // unknown or 0 and the listing goes on.
        const auto record = store.read_record(id);
        const auto seen = glance(store, id);
        context.out << id << '\t' << (record ? record->state : std::string("unknown")) << '\t'
                    << (seen ? seen->pending : 0) << " pending\n";
    }
    return 0;
}

int run_stop(Context& context, const Invocation& invocation) {
    const Store store = context.store();
    if (invocation.has("--all")) {
        // Refused before anything is removed, since an ID beside --all leaves open whether one
        // perch or all were meant.
        if (!invocation.operands.empty()) {
            throw usage_error("--all stops every perch; give no ID with it", invocation.synopsis);
        }
        for (const std::string& id : store.perch_ids()) {
            store.remove_perch(id);
            // Reported one by one, so if a later removal throws, the output still tells which
            // perches are gone.
            context.err << "STOPPED:" << id << '\n';
        }
        context.err << "STOPPED:all\n";
        return 0;
    }
    const std::string* id = invocation.operand(0);
    if (id == nullptr) {
        throw usage_error("missing operand", invocation.synopsis);
    }
    check_perch_id(*id);
    store.remove_perch(*id);
    context.err << "STOPPED:" << *id << '\n';
    return 0;
}

int run_cleanup_session(Context& context, const Invocation&) {
    // Having no session is reported but counts as success, with exit code 0.
    if (!context.session_id) {
        context.err << "vesk: VESK_SESSION_ID is not set; no session to clean up\n";
        return 0;
    }
    const Store store = context.store();
    std::size_t stopped = 0;
    for (const std::string& id : store.perch_ids()) {
        const auto record = store.read_record(id);
        // Workers of the session match too, unlike in resolve_own_perch, which passes over them.
        if (record && record->session_id == *context.session_id) {
            store.remove_perch(id);
            context.err << "STOPPED:" << id << '\n';
            ++stopped;
        }
    }
    context.err << "CLEANED:" << stopped << '\n';
    return 0;
}

int run_session_resume(Context& context, const Invocation&) {
    const Store store = context.store();
    bool any = false;
    for (const std::string& id : store.perch_ids()) {
        if (is_resumable(store.read_record(id))) {
            context.out << id << '\n';
            any = true;
        }
    }
    // The notice goes to err, so out carries nothing but ids, one to a line.
    if (!any) {
        context.err << "No perches to resume.\n";
    }
    return 0;
}

int run_reboot(Context& context, const Invocation& invocation) {
    const Store store = context.store();
    const std::string id =
        invocation.operand(0) != nullptr
            ? *invocation.operand(0)
            : resolve_own_perch(store, context.session_id, "Name the perch: vesk reboot ID");
    check_perch_id(id);
    // Has to precede the fallback to a fresh record below; otherwise a mistyped ID would go on to
    // write_record as if it were a perch.
    if (!store.perch_exists(id)) {
        throw no_perch_error(id);
    }
    // Starts from the stored record, so fields not set below keep their values; the fresh one
    // stands in when there is no record.
    PerchRecord record = store.read_record(id).value_or(fresh_record(context, id));
    record.vesk_id = id;
    record.state = "listener";
    record.started = utc_timestamp(std::chrono::system_clock::now());
    // Without a session in the context the recorded one stays, so a reboot from elsewhere does not
    // detach the perch from its session.
    if (context.session_id) {
        record.session_id = *context.session_id;
    }
    store.write_record(record);
    // Takes messages out of every claim of this perch, so reboot shares the condition of
    // return_stranded: no receiver may be running for it.
    const std::size_t returned = return_stranded(store, id);
    if (returned > 0) {
        context.err << "vesk: " << returned << " unfinished message(s) back in the inbox\n";
    }
    context.err << "REBOOTED:" << id << '\n';
    return 0;
}

}  // namespace vesk
