// The receiver: what wakes it, what it hands out, and in which order.
#include <gtest/gtest.h>
#include <ostream>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "vesk/files.h"
#include "vesk/test_home.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for a receiver that would wake on it to have handed out and ended.
constexpr auto k_quiet_window = 500ms;
constexpr auto k_wake_limit = std::chrono::milliseconds(10'000);

platform::Child start_receiver(const TestHome& home, const std::vector<std::string>& args) {
    platform::Command command = home.command(args);
    command.stdout_mode(platform::Stdio::piped)
        .stderr_mode(platform::Stdio::piped)
        .stdin_mode(platform::Stdio::null);
    return platform::Child::spawn(command);
}

// Nothing pending and nothing claimed: every message has been handed out.
bool all_handed_out(const TestHome& home, const std::string& id) {
    std::error_code error;
    const bool inbox_empty = fs::is_empty(home.perch(id) / "inbox", error) && !error;
    const bool none_claimed = !fs::exists(home.perch(id) / "claimed", error) ||
                              fs::is_empty(home.perch(id) / "claimed", error);
    return inbox_empty && none_claimed && !error;
}

void wait_for(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "gave up waiting";
        std::this_thread::sleep_for(5ms);
    }
}

// Messages kept while no receiver ran are handed out at once, oldest first, deferred ones
// included, each body on its own line(s) followed by its sender; then the inbox is empty.
TEST(Poll, HandsOutKeptMessagesOldestFirst) {
    TestHome home;
    home.run({"setup", "spooltest"});
    home.run({"deliver", "spooltest", "sender2"}, "spooled message\n");
    home.run({"send", "spooltest", "quiet", "--deferred"}, "deferred, no line feed");
    home.run({"send", "spooltest", "third"}, "two\nlines\n");

    const platform::Output output = home.run({"poll", "spooltest", "--once"});
    EXPECT_EQ(output.exit_code, 0);
    EXPECT_EQ(output.stdout_bytes,
              "spooled message\n__REPLY_TO__:sender2\n"
              "deferred, no line feed\n__REPLY_TO__:quiet\n"
              "two\nlines\n__REPLY_TO__:third\n");
    EXPECT_EQ(home.run({"list"}).stdout_bytes, "spooltest\tlistener\t0 pending\n");
}

struct WakeCase {
    const char* name;
    bool deferred_before_start;
};

// Test listings name a case by its name rather than by its bytes.
void PrintTo(const WakeCase& c, std::ostream* out) {
    *out << c.name;
}

class Wake : public testing::TestWithParam<WakeCase> {};

// A deferred message wakes nobody, whether it was kept before the receiver started or arrived
// while it waited; the next normal message wakes it, and both are handed out.
TEST_P(Wake, DeferredWaitsForTheNextNormalMessage) {
    TestHome home;
    home.run({"setup", "parent"});
    if (GetParam().deferred_before_start) {
        home.run({"send", "parent", "notifier", "--deferred"}, "DEFERRED_NOTICE\n");
    }
    platform::Child receiver = start_receiver(home, {"poll", "parent", "--setup", "--once"});
    std::this_thread::sleep_for(k_quiet_window);
    if (!GetParam().deferred_before_start) {
        home.run({"send", "parent", "notifier", "--deferred"}, "DEFERRED_NOTICE\n");
        std::this_thread::sleep_for(k_quiet_window);
    }
    ASSERT_EQ(receiver.try_wait(), std::nullopt) << "a deferred message woke the receiver";

    EXPECT_EQ(home.run({"send", "parent", "notifier"}, "REAL_MESSAGE\n").exit_code, 0);
    const platform::Output output = receiver.wait_with_output(k_wake_limit);
    ASSERT_FALSE(output.timed_out) << "a normal message did not wake the receiver";
    EXPECT_EQ(output.exit_code, 0);
    EXPECT_EQ(output.stdout_bytes,
              "DEFERRED_NOTICE\n__REPLY_TO__:notifier\nREAL_MESSAGE\n__REPLY_TO__:notifier\n");
    EXPECT_EQ(output.stderr_bytes, "READY:parent\n");
}

INSTANTIATE_TEST_SUITE_P(Vesk, Wake,
                         testing::Values(WakeCase{"deferred_while_waiting", false},
                                         WakeCase{"deferred_kept_before_start", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without --once the receiver hands out every wake's messages and ends when its perch stops.
TEST(Poll, KeepsReceivingUntilThePerchStops) {
    TestHome home;
    platform::Child receiver = start_receiver(home, {"poll", "p", "--setup"});
    wait_for([&] { return fs::exists(home.perch("p") / "ready"); });
    home.run({"deliver", "p", "a"}, "one\n");
    wait_for([&] { return all_handed_out(home, "p"); });
    home.run({"deliver", "p", "b"}, "two\n");
    wait_for([&] { return all_handed_out(home, "p"); });
    ASSERT_EQ(receiver.try_wait(), std::nullopt);

    home.run({"stop", "p"});
    const platform::Output output = receiver.wait_with_output(k_wake_limit);
    ASSERT_FALSE(output.timed_out) << "the receiver outlived its perch";
    EXPECT_EQ(output.exit_code, 0);
    EXPECT_EQ(output.stdout_bytes, "one\n__REPLY_TO__:a\ntwo\n__REPLY_TO__:b\n");
    EXPECT_EQ(output.stderr_bytes, "READY:p\nSTOPPED:p\n");
}

// A receiver that ended between claiming a message and handing it out leaves it in its claim;
// reboot puts it back so that the next receiver hands it out.
TEST(Poll, RebootReturnsMessagesOfAReceiverThatDied) {
    TestHome home;
    home.run({"setup", "p"});
    home.run({"deliver", "p", "a"}, "stranded\n");
    const fs::path claim = home.perch("p") / "claimed" / "dead.claim";
    fs::create_directories(claim);
    for (const fs::directory_entry& message : fs::directory_iterator(home.perch("p") / "inbox")) {
        fs::rename(message.path(), claim / message.path().filename());
    }

    const platform::Output rebooted = home.run({"reboot", "p"});
    EXPECT_EQ(rebooted.stderr_bytes,
              "vesk: 1 unfinished message(s) back in the inbox\nREBOOTED:p\n");
    EXPECT_EQ(home.run({"poll", "p", "--once"}).stdout_bytes, "stranded\n__REPLY_TO__:a\n");
}

enum class Damage { inbox_is_a_file, inbox_gone, inbox_gone_while_waiting };

struct LostInboxCase {
    const char* name;
    Damage damage;
    std::string error;  // after "vesk: ", with <inbox> for the inbox's path
};

// Test listings name a case by its name rather than by its bytes.
void PrintTo(const LostInboxCase& c, std::ostream* out) {
    *out << c.name;
}

class LostInbox : public testing::TestWithParam<LostInboxCase> {};

// A receiver whose perch is still registered but whose inbox cannot be read ends with an error
// naming the inbox, rather than looking again for ever.
TEST_P(LostInbox, ReceiverEndsWithAnError) {
    const LostInboxCase& c = GetParam();
    TestHome home;
    const fs::path inbox = home.perch("p") / "inbox";
    const bool while_waiting = c.damage == Damage::inbox_gone_while_waiting;
    if (!while_waiting) {
        home.run({"setup", "p"});
        fs::remove(inbox);
    }
    if (c.damage == Damage::inbox_is_a_file) {
        std::ofstream(inbox).put('x');
    }
    // A receiver that sets its perch up makes the inbox before it says it is ready; the inbox
    // goes only after that, so the receiver cannot make it again.
    platform::Child receiver =
        start_receiver(home, while_waiting ? std::vector<std::string>{"poll", "p", "--setup"}
                                           : std::vector<std::string>{"poll", "p"});
    if (while_waiting) {
        wait_for([&] { return fs::exists(home.perch("p") / "ready"); });
        fs::remove(inbox);
    }
    const platform::Output output = receiver.wait_with_output(k_wake_limit);
    ASSERT_FALSE(output.timed_out) << "the receiver kept looking at an inbox it cannot read";
    EXPECT_EQ(output.exit_code, 1);
    std::string error = std::string(while_waiting ? "READY:p\n" : "") + "vesk: " + c.error + "\n";
    error.replace(error.find("<inbox>"), 7, utf8_of(inbox));
    EXPECT_EQ(output.stderr_bytes, error);
}

INSTANTIATE_TEST_SUITE_P(
    Vesk, LostInbox,
    testing::Values(LostInboxCase{"inbox_is_a_file", Damage::inbox_is_a_file,
                                  "cannot read the inbox <inbox>: Not a directory"},
                    LostInboxCase{"inbox_gone", Damage::inbox_gone,
                                  "perch p has lost its inbox <inbox>"},
                    LostInboxCase{"inbox_gone_while_waiting", Damage::inbox_gone_while_waiting,
                                  "perch p has lost its inbox <inbox>"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk::test
