// Many senders and receivers at once on one perch: every message is handed out exactly once.
#include <gtest/gtest.h>
#include <ostream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/environment.h"
#include "vesk/test_home.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

// A receiver may wait for as long as the senders take.
constexpr auto k_receiver_limit = std::chrono::milliseconds(600'000);

// Every run of the tool under the sanitizers costs a good part of a second, so the cases are
// sized for the test run: the same senders, receivers and races, a few messages each.
// VESK_STRESS_FACTOR=N multiplies the messages of each sender for a heavier run by hand.
int stress_factor() {
    const std::optional<std::string> text = platform::get_env("VESK_STRESS_FACTOR");
    return text ? std::max(1, std::stoi(*text)) : 1;
}

struct LoadCase {
    const char* name;
    int senders;
    int messages_per_sender;
    int receiver_chains;  // each chain runs "poll --once" receivers one after another
};

// Test listings name a case by its name rather than by its bytes.
void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

// What the receivers handed out: how often each body was seen.
class Tally {
  public:
    explicit Tally(int expected) : expected_(expected) {}

    void add(const std::map<std::string, int>& bodies) {
        std::lock_guard lock(mutex_);
        for (const auto& [body, count] : bodies) {
            seen_[body] += count;
            total_ += count;
        }
        changed_.notify_all();
    }
    bool complete() {
        std::lock_guard lock(mutex_);
        return total_ >= expected_;
    }
    bool wait_complete(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return total_ >= expected_; });
    }
    std::map<std::string, int> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> seen_;
    int total_ = 0;
    const int expected_;
};

// Parses one receiver's output of "s<k>-m<i>" bodies, each followed by "__REPLY_TO__:s<k>";
// within one receiver, each sender's messages must come oldest first.
std::map<std::string, int> parse_handout(const std::string& out) {
    std::map<std::string, int> bodies;
    std::map<std::string, int> last_index;
    std::istringstream lines(out);
    std::string body;
    std::string mark;
    while (std::getline(lines, body)) {
        EXPECT_TRUE(std::getline(lines, mark)) << "no sender line after " << body;
        const std::string sender = body.substr(0, body.find('-'));
        EXPECT_EQ(mark, "__REPLY_TO__:" + sender);
        const int index = std::stoi(body.substr(body.find("-m") + 2));
        if (const auto last = last_index.find(sender); last != last_index.end()) {
            EXPECT_GT(index, last->second) << "out of order: " << body;
        }
        last_index[sender] = index;
        ++bodies[body];
    }
    return bodies;
}

class ExactlyOnce : public testing::TestWithParam<LoadCase> {};

TEST_P(ExactlyOnce, EveryMessageHandedOutOnce) {
    const LoadCase& load = GetParam();
    const int messages_per_sender = load.messages_per_sender * stress_factor();
    const int total = load.senders * messages_per_sender;
    TestHome home;
    home.run({"setup", "hub"});
    Tally tally(total);

    std::atomic<bool> stopping{false};

    std::vector<std::thread> receivers;
    for (int chain = 0; chain < load.receiver_chains; ++chain) {
        receivers.emplace_back([&] {
            try {
                while (!tally.complete() && !stopping) {
                    const platform::Output output = platform::run(
                        home.command({"poll", "hub", "--once"}), std::nullopt, k_receiver_limit);
                    if (stopping && output.exit_code != 0) {
                        break;  // started after its perch stopped
                    }
                    EXPECT_EQ(output.exit_code, 0) << output.stderr_bytes;
                    tally.add(parse_handout(output.stdout_bytes));
                }
            } catch (const std::exception& error) {
                ADD_FAILURE() << "receiver: " << error.what();
            }
        });
    }
    std::vector<std::thread> senders;
    for (int sender = 0; sender < load.senders; ++sender) {
        senders.emplace_back([&, sender] {
            const std::string id = std::string("s").append(std::to_string(sender));
            try {
                for (int i = 0; i < messages_per_sender; ++i) {
                    const std::string body = id + "-m" + std::to_string(i) + "\n";
                    const platform::Output output = home.run({"send", "hub", id}, body);
                    EXPECT_EQ(output.exit_code, 0) << output.stderr_bytes;
                }
            } catch (const std::exception& error) {
                ADD_FAILURE() << "sender " << id << ": " << error.what();
            }
        });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    const bool complete = tally.wait_complete(300s);
    // Receivers still waiting once everything is handed out end when their perch stops.
    stopping = true;
    home.run({"stop", "hub"});
    for (std::thread& receiver : receivers) {
        receiver.join();
    }
    ASSERT_TRUE(complete) << "messages were lost";

    const std::map<std::string, int> seen = tally.seen();
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(total));
    for (const auto& [body, count] : seen) {
        EXPECT_EQ(count, 1) << body;
    }
}

INSTANTIATE_TEST_SUITE_P(Vesk, ExactlyOnce,
                         testing::Values(LoadCase{"eight_senders_one_receiver_at_a_time", 8, 6, 1},
                                         LoadCase{"two_receivers_racing", 4, 8, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk::test
