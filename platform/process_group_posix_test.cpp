// Linux: what the process layer does with a tool's process group under every view of /proc it
// may be given. Where /proc shows this pid namespace, a leader whose group still runs is kept
// unreaped; where it cannot show all of it (a tmpfs over it, another namespace's, one that hides
// other users' processes), what the leader left is ended with it; either way no ended leader
// stays a zombie, and a tool starts in a sandbox.
#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"

namespace platform {
namespace {

struct View {
    const char* name;
    const char* expected;
};

class ProcView : public testing::TestWithParam<View> {};

constexpr const char* k_seen =
    "alone: reaped\n"
    "leaves: leader kept, left process runs\n";
constexpr const char* k_unseen =
    "alone: reaped\n"
    "leaves: leader reaped, left process ended\n";

TEST_P(ProcView, NoLeaderStaysAZombieAndNothingOutlivesIt) {
    Command command(PLATFORM_PROC_VIEW_CHILD);
    command.arg(GetParam().name).arg(PLATFORM_TEST_CHILD);
    const Output output = run(command);
    if (output.stdout_bytes.starts_with("skip: ")) {
        GTEST_SKIP() << output.stdout_bytes;
    }
    EXPECT_EQ(output.exit_code, 0) << output.stderr_bytes;
    std::string confined_line = "confined: ran\n";
    if (output.stdout_bytes.ends_with("confined: no confinement here\n")) {
        confined_line = "confined: no confinement here\n";
    }
    EXPECT_EQ(output.stdout_bytes, GetParam().expected + confined_line);
}

INSTANTIATE_TEST_SUITE_P(Views, ProcView,
                         testing::Values(View{"procfs", k_seen}, View{"tmpfs", k_unseen},
                                         View{"foreign", k_unseen}, View{"hidepid=1", k_seen},
                                         View{"hidepid=2", k_unseen}),
                         [](const testing::TestParamInfo<View>& info) {
                             std::string name = info.param.name;
                             std::erase(name, '=');
                             return name;
                         });

}  // namespace
}  // namespace platform
