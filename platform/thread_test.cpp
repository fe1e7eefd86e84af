#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <set>
#include <thread>

namespace platform {
namespace {

// The OS keeps only 15 bytes of a name; the thread itself still reports the whole name.
TEST(Thread, KeepsTheWholeNameAndGivesTheOsItsFirst15Bytes) {
    const std::string name = "native_deliver_to_a_long_name";
    std::optional<std::string> seen;
    char os_name[64] = {};
    Thread thread = Thread::start({name, 0}, [&] {
        seen = current_thread_name();
        pthread_getname_np(pthread_self(), os_name, sizeof os_name);
    });
    ASSERT_TRUE(thread.join());
    EXPECT_EQ(seen, name);
    EXPECT_EQ(std::string(os_name), name.substr(0, 15));
}

// Below the system's minimum, pthread refuses the size instead of raising it.
TEST(Thread, StackIsAtLeastTheRequestedSize) {
    struct Case {
        std::size_t requested;
        std::size_t at_least;
    };
    const std::size_t minimum = PTHREAD_STACK_MIN;
    const Case cases[] = {
        {1, minimum},
        {1'000'001, 1'000'001},
        {8 * 1024 * 1024, 8 * 1024 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        std::size_t size = 0;
        Thread thread = Thread::start({"stack", c.requested}, [&] {
            pthread_attr_t attributes;
            ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
            pthread_attr_getstacksize(&attributes, &size);
            pthread_attr_destroy(&attributes);
        });
        ASSERT_TRUE(thread.join());
        EXPECT_GE(size, c.at_least);
    }
}

// A stack larger than the address space is refused with EAGAIN, which must not read as a
// system out of threads: the thread starts with the default size instead.
TEST(Thread, ImpossibleStackSizeFallsBackToTheDefault) {
    bool ran = false;
    Thread thread = Thread::start({"huge_stack", std::size_t{1} << 52}, [&] { ran = true; });
    ASSERT_TRUE(thread.join());
    EXPECT_TRUE(ran);
}

TEST(Thread, JoinTellsWhetherTheBodyReturnedNormally) {
    struct Case {
        const char* what;
        std::function<void()> body;
        bool normal;
    };
    const Case cases[] = {
        {"returns", [] {}, true},
        {"throws a standard exception", [] { throw std::runtime_error("boom"); }, false},
        {"throws something else", [] { throw 42; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Thread thread = Thread::start({"body", 0}, c.body);
        EXPECT_TRUE(thread.joinable());
        EXPECT_EQ(thread.join(), c.normal);
        EXPECT_FALSE(thread.joinable());
    }
}

// The body's values are released when it ends, not when the handle goes.
TEST(Thread, ReleasesTheBodyOnTheThread) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    Thread thread = Thread::start({"owner", 0}, [token = std::move(token)] {});
    ASSERT_TRUE(thread.join());
    EXPECT_TRUE(watch.expired());
}

// A handle dropped without join lets the thread finish on its own.
TEST(Thread, DroppingAnUnjoinedHandleDetaches) {
    std::promise<void> go;
    std::promise<void> done;
    {
        Thread thread = Thread::start({"detached", 0}, [&] {
            go.get_future().wait();
            done.set_value();
        });
    }
    std::future<void> finished = done.get_future();
    go.set_value();
    finished.wait();
}

// The main thread is number 1 even when other threads ask first; names are only for threads
// started here, and "main".
TEST(Thread, MainThreadIsNumberOneAndNamedMain) {
    std::set<std::uint64_t> numbers;
    for (int i = 0; i < 3; ++i) {
        std::uint64_t number = 0;
        Thread thread = Thread::start({"counted", 0}, [&] {
            number = current_thread_number();
            EXPECT_EQ(current_thread_number(), number);
        });
        ASSERT_TRUE(thread.join());
        numbers.insert(number);
    }
    std::optional<std::string> foreign_name = "unset";
    std::thread([&] { foreign_name = current_thread_name(); }).join();

    EXPECT_EQ(current_thread_number(), 1u);
    EXPECT_EQ(current_thread_name(), "main");
    EXPECT_EQ(foreign_name, std::nullopt);
    EXPECT_EQ(numbers.size(), 3u);
    EXPECT_GE(*numbers.begin(), 2u);
}

}  // namespace
}  // namespace platform
