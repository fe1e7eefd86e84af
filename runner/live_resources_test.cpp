#include "runner/live_resources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CountingTree final : public platform::ProcessTree {
  public:
    void end() override { ++ends; }
    std::atomic<int> ends = 0;
};

// What start() is given to start: something that names its tree.
struct FakeStarted {
    std::shared_ptr<CountingTree> counting = std::make_shared<CountingTree>();
    std::shared_ptr<platform::ProcessTree> tree() const { return counting; }
};

class LiveResourcesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() /
                ("live_resources_test." + std::to_string(std::random_device{}()));
        fs::create_directories(base_);
    }
    void TearDown() override { fs::remove_all(base_); }

    fs::path make(const char* name) const {
        fs::create_directory(base_ / name);
        return base_ / name;
    }

    // Ends everything on a thread of its own, and gives a faulty end, which returns too soon,
    // the time to do so; the result says whether `path` existed when the end returned.
    std::future<bool> end_on_a_thread(const fs::path& path) {
        std::future<bool> left_at_end = std::async(std::launch::async, [this, path] {
            resources_.end_everything();
            return fs::exists(path);
        });
        left_at_end.wait_for(200ms);
        return left_at_end;
    }

    LiveResources resources_;
    fs::path base_;
};

// An interrupt may end the process as soon as end_everything returns; a directory that a case
// has made by then but not yet registered would be left behind. The end waits for it instead.
TEST_F(LiveResourcesTest, AnEndDuringTheMakingOfADirectoryWaitsForItAndRemovesIt) {
    std::promise<void> made;
    std::promise<void> go_on;
    std::shared_future<void> going_on = go_on.get_future().share();
    const fs::path path = base_ / "home";
    // Held until the end is over, as a case holds its home: an end that comes only after the
    // registration (a slow machine) must find it there too.
    std::optional<std::pair<fs::path, LiveResource>> held;
    std::thread maker([&] {
        try {
            held.emplace(resources_.create_directory([&] {
                fs::create_directory(path);
                made.set_value();
                // Gives a faulty end time to finish before the registration; a correct one
                // waits here, so the pause is bounded.
                going_on.wait_for(500ms);
                return path;
            }));
        } catch (const RunEnding&) {
        }
    });
    made.get_future().wait();
    std::future<bool> left_at_end = end_on_a_thread(path);
    go_on.set_value();
    maker.join();
    EXPECT_FALSE(left_at_end.get()) << "the directory existed when end_everything returned";
    EXPECT_FALSE(fs::exists(path));
}

// What a started program does as it is dropped: it releases its tree to whoever ends released
// programs, and an end of everything may come right then.
struct ReleasingStarted {
    std::shared_ptr<CountingTree> counting = std::make_shared<CountingTree>();
    std::function<void()> on_release;
    ReleasingStarted() = default;
    ReleasingStarted(ReleasingStarted&& other) noexcept
        : counting(other.counting), on_release(std::exchange(other.on_release, nullptr)) {}
    ReleasingStarted& operator=(ReleasingStarted&&) = delete;
    ~ReleasingStarted() {
        if (on_release) {
            on_release();
        }
    }
    std::shared_ptr<platform::ProcessTree> tree() const { return counting; }
};

// A started program dropped whole with its registration is released while it is still
// registered, so that an end that comes at its release still ends it.
TEST_F(LiveResourcesTest, AProgramIsReleasedBeforeItLeavesTheRegistry) {
    std::shared_ptr<CountingTree> tree;
    {
        auto started = resources_.start([] { return ReleasingStarted{}; });
        tree = started.second.counting;
        started.second.on_release = [this] { resources_.end_everything(); };
    }
    EXPECT_EQ(tree->ends, 1);
}

TEST_F(LiveResourcesTest, EndsHeldTreesAndRemovesHeldDirectoriesButLeavesReleasedOnes) {
    auto [held_path, held_home] = resources_.create_directory([&] { return make("held"); });
    fs::path released_path;
    {
        auto [path, live] = resources_.create_directory([&] { return make("released"); });
        released_path = path;
    }
    auto [held_live, held_tool] = resources_.start([] { return FakeStarted{}; });
    std::shared_ptr<CountingTree> released_tree;
    {
        auto [live, tool] = resources_.start([] { return FakeStarted{}; });
        released_tree = tool.counting;
    }

    resources_.end_everything();

    EXPECT_FALSE(fs::exists(held_path));
    EXPECT_TRUE(fs::exists(released_path));
    EXPECT_EQ(held_tool.counting->ends, 1);
    EXPECT_EQ(released_tree->ends, 0);
}

TEST_F(LiveResourcesTest, OnceEverythingHasEndedNothingIsMadeOrWritten) {
    resources_.end_everything();
    bool called = false;
    EXPECT_THROW(resources_.create_directory([&] {
        called = true;
        return make("late");
    }),
                 RunEnding);
    EXPECT_THROW(resources_.start([&] {
        called = true;
        return FakeStarted{};
    }),
                 RunEnding);
    EXPECT_THROW(resources_.change([&] { called = true; }), RunEnding);
    EXPECT_FALSE(called);
    EXPECT_FALSE(fs::exists(base_ / "late"));
}

// Ends only once the test lets it, as a tool that takes its time to die.
class SlowTree final : public platform::ProcessTree {
  public:
    void end() override {
        ending.set_value();
        let_end.wait();
    }
    std::promise<void> ending;
    std::shared_future<void> let_end;
};

struct SlowStarted {
    std::shared_ptr<SlowTree> slow;
    std::shared_ptr<platform::ProcessTree> tree() const { return slow; }
};

// Fail fast's end is under way when an interrupt comes; the interrupt ends the process as soon
// as its own end returns, so that end must wait for the first one to have removed everything.
TEST_F(LiveResourcesTest, ASecondEndReturnsOnlyOnceTheFirstHasFinished) {
    auto [path, home] = resources_.create_directory([&] { return make("home"); });
    std::promise<void> let_end;
    auto slow = std::make_shared<SlowTree>();
    slow->let_end = let_end.get_future().share();
    auto [live, tool] = resources_.start([&] { return SlowStarted{slow}; });
    std::future<void> first = std::async(std::launch::async, [&] { resources_.end_everything(); });
    slow->ending.get_future().wait();
    std::future<bool> left_at_second_end = end_on_a_thread(path);
    let_end.set_value();
    first.get();
    EXPECT_FALSE(left_at_second_end.get()) << "the home existed when the second end returned";
}

// A making that throws is over: a later end must not wait for it, or an interrupt would hang.
TEST(LiveResources, AFailedMakingDoesNotHoldOffTheEnd) {
    // Never destroyed, so that an end stuck on it stays harmless after the test; kept reachable
    // from here, so that it is not a leak.
    static LiveResources* const resources = new LiveResources;
    EXPECT_THROW(resources->create_directory([]() -> fs::path { throw std::runtime_error("no"); }),
                 std::runtime_error);
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> end = ended->get_future();
    std::thread([ended] {
        resources->end_everything();
        ended->set_value();
    }).detach();
    EXPECT_EQ(end.wait_for(10s), std::future_status::ready) << "the end waits for nothing";
}

// A directory left behind when its owner let go of it stays until the end removes it, with
// everything in it; a second end finds nothing more to do.
TEST_F(LiveResourcesTest, DirectoriesLeftBehindGoAtTheEnd) {
    const fs::path left = make("left");
    fs::create_directories(left / "a/b");
    resources_.remove_at_the_end(left);
    EXPECT_TRUE(fs::exists(left));
    resources_.remove_left_behind();
    EXPECT_FALSE(fs::exists(left));
    resources_.remove_left_behind();
}

}  // namespace
}  // namespace runner
