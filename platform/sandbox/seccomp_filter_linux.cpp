// Linux: the seccomp program of a sandbox's children, assembled with labels so that each check
// reads as what it refuses.
#include "platform/sandbox/seccomp_filter_linux.h"

#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace platform {
namespace {

// A BPF program under construction: jumps name labels, placed anywhere later, and are resolved
// into the forward offsets BPF wants when the program is finished.
class Program {
  public:
    using Label = std::size_t;

    Label label() {
        places_.push_back(k_unplaced);
        return places_.size() - 1;
    }
    void place(Label label) { places_[label] = code_.size(); }

    void load(std::uint32_t offset) { code_.push_back({BPF_LD | BPF_W | BPF_ABS, 0, 0, offset}); }
    void clear_bits(std::uint32_t bits) {
        code_.push_back({BPF_ALU | BPF_AND | BPF_K, 0, 0, ~bits});
    }
    void give(std::uint32_t verdict) { code_.push_back({BPF_RET | BPF_K, 0, 0, verdict}); }

    // Goes to `target` when the loaded word equals `value`, else on.
    void jump_if_equal(std::uint32_t value, Label target) { jump(BPF_JEQ, value, target, true); }
    // Goes to `target` when the loaded word differs from `value`, else on.
    void jump_unless_equal(std::uint32_t value, Label target) {
        jump(BPF_JEQ, value, target, false);
    }
    // Goes to `target` when the loaded word has any of `bits`, else on.
    void jump_if_any(std::uint32_t bits, Label target) { jump(BPF_JSET, bits, target, true); }

    std::vector<sock_filter> finish() {
        for (const Jump& jump : jumps_) {
            const std::size_t to = places_.at(jump.target);
            if (to == k_unplaced || to <= jump.at ||
                to - jump.at - 1 > std::numeric_limits<std::uint8_t>::max()) {
                throw std::logic_error("seccomp program: a jump that BPF cannot express");
            }
            const auto offset = static_cast<std::uint8_t>(to - jump.at - 1);
            (jump.when_true ? code_[jump.at].jt : code_[jump.at].jf) = offset;
        }
        return std::move(code_);
    }

  private:
    static constexpr std::size_t k_unplaced = std::numeric_limits<std::size_t>::max();

    struct Jump {
        std::size_t at;
        Label target;
        bool when_true;
    };

    void jump(std::uint16_t comparison, std::uint32_t value, Label target, bool when_true) {
        jumps_.push_back(Jump{code_.size(), target, when_true});
        code_.push_back({static_cast<std::uint16_t>(BPF_JMP | comparison | BPF_K), 0, 0, value});
    }

    std::vector<sock_filter> code_;
    std::vector<std::size_t> places_;
    std::vector<Jump> jumps_;
};

constexpr std::uint32_t k_allow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t k_refuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
constexpr std::uint32_t k_missing = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);

// The halves of argument `index`: the kernel compares only the low one of a terminal request, a
// process id or a selector, so a value with any high bits set must be treated alike.
constexpr bool k_little_endian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr std::uint32_t low_half(std::size_t index) {
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + index * sizeof(std::uint64_t) +
                                      (k_little_endian ? 0 : sizeof(std::uint32_t)));
}
constexpr std::uint32_t high_half(std::size_t index) {
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + index * sizeof(std::uint64_t) +
                                      (k_little_endian ? sizeof(std::uint32_t) : 0));
}

// Requests refused whatever their argument: typing into a terminal (TIOCSTI, and the console's
// paste of its selection, a subcode of TIOCLINUX), making it the system's console, moving its
// foreground to another process group, locking out every other open, changing its line
// discipline, hanging it up.
constexpr std::uint32_t k_refused_requests[] = {TIOCSTI,  TIOCLINUX, TIOCCONS,   TIOCSPGRP,
                                                TIOCEXCL, TIOCSETD,  TIOCVHANGUP};
// TIOCSCTTY with 1 steals a terminal that is another session's; with 0 a new session takes a
// terminal of nobody's, as a program that makes its own pseudo-terminal does.
constexpr std::uint64_t k_steal_terminal = 1;

constexpr std::uint32_t k_ioprio_who_user = 3;

enum class Check {
    terminal_request,
    clone_flags,
    clone3,
    own_limits,
    own_priority,
    own_scheduling,
    own_io_priority,
};

struct Rule {
    Check check;
    std::uint32_t native;
    std::uint32_t compat;  // the 32-bit table's number
};

#if defined(__x86_64__)
constexpr std::uint32_t k_native_arch = AUDIT_ARCH_X86_64;
constexpr std::uint32_t k_compat_arch = AUDIT_ARCH_I386;
// The x32 ABI shares the native architecture, its calls marked by a bit of the number; its ioctl
// has a number of its own.
constexpr std::uint32_t k_x32_bit = 0x40000000U;
constexpr std::uint32_t k_x32_ioctl = 514;
constexpr Rule k_rules[] = {
    {Check::terminal_request, __NR_ioctl, 54},
    {Check::clone_flags, __NR_clone, 120},
    {Check::clone3, __NR_clone3, 435},
    {Check::own_limits, __NR_prlimit64, 340},
    {Check::own_priority, __NR_setpriority, 97},
    {Check::own_scheduling, __NR_sched_setparam, 154},
    {Check::own_scheduling, __NR_sched_setscheduler, 156},
    {Check::own_scheduling, __NR_sched_setaffinity, 241},
    {Check::own_scheduling, __NR_sched_setattr, 351},
    {Check::own_io_priority, __NR_ioprio_set, 289},
};
#elif defined(__aarch64__)
constexpr std::uint32_t k_native_arch = AUDIT_ARCH_AARCH64;
constexpr std::uint32_t k_compat_arch = AUDIT_ARCH_ARM;
constexpr Rule k_rules[] = {
    {Check::terminal_request, __NR_ioctl, 54},
    {Check::clone_flags, __NR_clone, 120},
    {Check::clone3, __NR_clone3, 435},
    {Check::own_limits, __NR_prlimit64, 369},
    {Check::own_priority, __NR_setpriority, 97},
    {Check::own_scheduling, __NR_sched_setparam, 154},
    {Check::own_scheduling, __NR_sched_setscheduler, 156},
    {Check::own_scheduling, __NR_sched_setaffinity, 241},
    {Check::own_scheduling, __NR_sched_setattr, 380},
    {Check::own_io_priority, __NR_ioprio_set, 314},
};
#else
#error "no seccomp filter for this architecture"
#endif

// Goes to `target` when the whole 64-bit argument `index` is `value`.
void jump_if_argument(Program& program, std::size_t index, std::uint64_t value,
                      Program::Label target) {
    const Program::Label differs = program.label();
    program.load(low_half(index));
    program.jump_unless_equal(static_cast<std::uint32_t>(value), differs);
    program.load(high_half(index));
    program.jump_if_equal(static_cast<std::uint32_t>(value >> 32U), target);
    program.place(differs);
}

// The check's instructions, each path ending in a verdict.
void emit(Program& program, Check check, Program::Label allow, Program::Label refuse) {
    switch (check) {
        case Check::terminal_request: {
            program.load(low_half(1));
            for (const std::uint32_t request : k_refused_requests) {
                program.jump_if_equal(request, refuse);
            }
            const Program::Label taking_terminal = program.label();
            program.jump_if_equal(TIOCSCTTY, taking_terminal);
            program.give(k_allow);
            program.place(taking_terminal);
            jump_if_argument(program, 2, k_steal_terminal, refuse);
            program.give(k_allow);
            return;
        }
        case Check::clone_flags:
            program.load(low_half(0));
            program.jump_if_any(CLONE_PARENT, refuse);
            program.give(k_allow);
            return;
        case Check::clone3:
            program.give(k_missing);
            return;
        case Check::own_limits:
            // prlimit64(pid, resource, new, old): reading anybody's limits is harmless.
            program.load(low_half(0));
            program.jump_if_equal(0, allow);
            jump_if_argument(program, 2, 0, allow);
            program.give(k_refuse);
            return;
        case Check::own_priority:
            program.load(low_half(0));
            program.jump_if_equal(PRIO_USER, refuse);
            program.load(low_half(1));
            program.jump_if_equal(0, allow);
            program.give(k_refuse);
            return;
        case Check::own_scheduling:
            program.load(low_half(0));
            program.jump_if_equal(0, allow);
            program.give(k_refuse);
            return;
        case Check::own_io_priority:
            program.load(low_half(0));
            program.jump_if_equal(k_ioprio_who_user, refuse);
            program.load(low_half(1));
            program.jump_if_equal(0, allow);
            program.give(k_refuse);
            return;
    }
}

}  // namespace

std::vector<sock_filter> child_filter() {
    Program program;
    const Program::Label allow = program.label();
    const Program::Label refuse = program.label();
    const Program::Label native = program.label();
    const Program::Label compat = program.label();
    std::vector<Program::Label> checks;
    for (std::size_t index = 0; index < std::size(k_rules); ++index) {
        checks.push_back(program.label());
    }

    program.load(offsetof(seccomp_data, arch));
    program.jump_if_equal(k_native_arch, native);
    program.jump_if_equal(k_compat_arch, compat);
    program.give(k_refuse);

    program.place(native);
    program.load(offsetof(seccomp_data, nr));
#if defined(__x86_64__)
    const Program::Label x32 = program.label();
    program.jump_if_any(k_x32_bit, x32);
#endif
    for (std::size_t index = 0; index < std::size(k_rules); ++index) {
        program.jump_if_equal(k_rules[index].native, checks[index]);
    }
    program.give(k_allow);
#if defined(__x86_64__)
    program.place(x32);
    program.clear_bits(k_x32_bit);
    for (std::size_t index = 0; index < std::size(k_rules); ++index) {
        program.jump_if_equal(
            k_rules[index].check == Check::terminal_request ? k_x32_ioctl : k_rules[index].native,
            checks[index]);
    }
    program.give(k_allow);
#endif

    program.place(compat);
    program.load(offsetof(seccomp_data, nr));
    for (std::size_t index = 0; index < std::size(k_rules); ++index) {
        program.jump_if_equal(k_rules[index].compat, checks[index]);
    }
    program.give(k_allow);

    for (std::size_t index = 0; index < std::size(k_rules); ++index) {
        program.place(checks[index]);
        emit(program, k_rules[index].check, allow, refuse);
    }
    program.place(allow);
    program.give(k_allow);
    program.place(refuse);
    program.give(k_refuse);
    return program.finish();
}

}  // namespace platform
