// The commands of the tool. Each gets operands and flags already checked against the command
// line's table (cli.cpp), returns the exit code, and throws Error for every failure.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/context.h"

namespace vesk {

struct Invocation {
    std::vector<std::string> operands;
    std::set<std::string, std::less<>> flags;
    std::string_view synopsis;

    bool has(std::string_view flag) const { return flags.contains(flag); }
    // The operand at `index`, or nullopt when fewer were given.
    const std::string* operand(std::size_t index) const {
        return index < operands.size() ? &operands[index] : nullptr;
    }
};

// Registers perch `id` (already checked) for the caller's session, keeping any pending
// messages, and reports "READY:" id on standard error.
void register_new_perch(const Context& context, const std::string& id);

int run_setup(Context& context, const Invocation& invocation);
int run_list(Context& context, const Invocation& invocation);
int run_stop(Context& context, const Invocation& invocation);
int run_cleanup_session(Context& context, const Invocation& invocation);
int run_session_resume(Context& context, const Invocation& invocation);
int run_reboot(Context& context, const Invocation& invocation);

int run_deliver(Context& context, const Invocation& invocation);
int run_send(Context& context, const Invocation& invocation);
int run_reply(Context& context, const Invocation& invocation);

int run_poll(Context& context, const Invocation& invocation);

int run_live_commune(Context& context, const Invocation& invocation);
int run_live_psyche_download(Context& context, const Invocation& invocation);
int run_live_signoff(Context& context, const Invocation& invocation);

}  // namespace vesk
