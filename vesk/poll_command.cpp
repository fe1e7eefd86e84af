// poll: wait for a normal message, then hand out everything pending, oldest first.
#include <chrono>
#include <ostream>
#include <thread>

#include "vesk/commands.h"
#include "vesk/error.h"
#include "vesk/files.h"
#include "vesk/mailbox.h"
#include "vesk/perch_id.h"

namespace vesk {

namespace {

// Between two glances at the inbox; a wake takes about half of this on average.
constexpr auto k_glance_interval = std::chrono::milliseconds(5);

// Hands out every message the claim wins; returns how many. A message is deleted only after
// its text has left the process, so a receiver that dies leaves it claimed (reboot returns it).
std::size_t hand_out_pending(Context& context, Claim& claim) {
    std::size_t handed_out = 0;
    for (const std::filesystem::path& file : claim.take_pending()) {
        context.out << handout_text(decode_message(read_file(file)));
        context.out.flush();
        if (!context.out) {
            throw Error("vesk: cannot write to standard output");
        }
        claim.release(file);
        ++handed_out;
    }
    return handed_out;
}

}  // namespace

int run_poll(Context& context, const Invocation& invocation) {
    const std::string& id = invocation.operands[0];
    check_perch_id(id);
    const Store store = context.store();
    if (invocation.has("--setup")) {
        register_new_perch(context, id);
    } else if (!store.perch_exists(id)) {
        throw no_perch_error(id);
    }
    const bool once = invocation.has("--once");
    Claim claim(store, id);
    for (;;) {
        if (!store.is_registered(id)) {
            context.err << "STOPPED:" << id << '\n';
            return 0;
        }
        const auto seen = glance(store, id);
        if (!seen) {
            // stop removes `ready` before the inbox, so a missing inbox with `ready` still
            // there is a perch taken apart by something else: waiting on it would never end.
            if (!store.is_registered(id)) {
                context.err << "STOPPED:" << id << '\n';
                return 0;
            }
            throw Error("vesk: perch " + id + " has lost its inbox " + utf8_of(store.inbox(id)));
        }
        if (seen->normal_pending) {
            if (hand_out_pending(context, claim) > 0 && once) {
                return 0;
            }
            continue;
        }
        std::this_thread::sleep_for(k_glance_interval);
    }
}

}  // namespace vesk
