// deliver, send, reply: one message from the caller's perch to another perch.
#include <ostream>

#include "vesk/commands.h"
#include "vesk/error.h"
#include "vesk/identity.h"
#include "vesk/mailbox.h"
#include "vesk/perch_id.h"

namespace vesk {

namespace {

// The caller's perch: the operand at `index` when given, else the session's perch.
std::string own_perch(const Context& context, const Invocation& invocation, std::size_t index,
                      std::string_view hint) {
    // A given id is checked here because it may become the sender line of a stored message: the
    // check refuses control characters, so the sender cannot hold the line feed that ends that
    // line.
    if (const std::string* given = invocation.operand(index)) {
        check_perch_id(*given);
        return *given;
    }
    return resolve_own_perch(context.store(), context.session_id, hint);
}

// Shared by deliver and send. A sender given as operand 1 is checked for its form only, so it need
// not have a perch; the recipient must have one.
int send_message(Context& context, const Invocation& invocation, Urgency urgency,
                 std::string_view hint) {
    const std::string& recipient = invocation.operands[0];
    check_perch_id(recipient);
    const std::string sender = own_perch(context, invocation, 1, hint);
    const Store store = context.store();
    if (!store.perch_exists(recipient)) {
        throw no_perch_error(recipient);
    }
    // The body is read only after the recipient has been accepted, and SENT is reported only once
    // post has returned.
    post(store, recipient, Message{sender, context.read_body()}, urgency);
    context.err << "SENT:" << recipient << '\n';
    return 0;
}

}  // namespace

int run_deliver(Context& context, const Invocation& invocation) {
    return send_message(context, invocation, Urgency::normal,
                        "Name the sender with: vesk send RECIPIENT SENDER");
}

int run_send(Context& context, const Invocation& invocation) {
    return send_message(context, invocation,
                        invocation.has("--deferred") ? Urgency::deferred : Urgency::normal,
                        "Name the sender: vesk send RECIPIENT SENDER");
}

int run_reply(Context& context, const Invocation& invocation) {
    // Operand 0 must exist before this runs, as the index is not checked here.
    const std::string& recipient = invocation.operands[0];
    check_perch_id(recipient);
    const std::string own =
        own_perch(context, invocation, 1, "Name your perch: vesk reply RECIPIENT OWN_ID");
    const Store store = context.store();
    if (!store.perch_exists(own)) {
        throw no_perch_error(own);
    }
    // This comes before the recipient's perch is looked up, so a caller with nothing to answer
    // gets NO_MESSAGES even when that perch does not exist.
    if (!has_written_to(store, own, recipient)) {
        throw Error("NO_MESSAGES:" + own + "\nvesk: " + recipient + " has sent " + own +
                    " nothing to reply to");
    }
    // Having written is no proof of having a perch, since send accepts a sender without one.
    if (!store.perch_exists(recipient)) {
        throw no_perch_error(recipient);
    }
    post(store, recipient, Message{own, context.read_body()}, Urgency::normal);
    context.err << "REPLIED:" << recipient << '\n';
    return 0;
}

}  // namespace vesk
