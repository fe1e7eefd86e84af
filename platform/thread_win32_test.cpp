#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/thread.h"

namespace platform {
namespace {

// The reservation covers at least the requested size; the default is the executable's.
TEST(ThreadWindows, StackReservationIsAtLeastTheRequestedSize) {
    for (const std::size_t requested :
         {std::size_t{0}, std::size_t{64} << 10, std::size_t{8} << 20}) {
        SCOPED_TRACE(requested);
        ULONG_PTR low = 0;
        ULONG_PTR high = 0;
        std::optional<std::string> name;
        Thread thread = Thread::start({"a worker with a long name", requested}, [&] {
            GetCurrentThreadStackLimits(&low, &high);
            name = current_thread_name();
        });
        ASSERT_TRUE(thread.join());
        EXPECT_GE(high - low, requested);
        EXPECT_EQ(name, "a worker with a long name");
    }
}

// A stack the address space cannot hold is refused; the thread then starts once more with the
// default size, as on POSIX.
TEST(ThreadWindows, RefusedReservationFallsBackToTheDefault) {
    bool ran = false;
    Thread thread = Thread::start({"huge", std::size_t{1} << 50}, [&] { ran = true; });
    ASSERT_TRUE(thread.join());
    EXPECT_TRUE(ran);
}

TEST(ThreadWindows, JoinTellsWhetherTheBodyReturnedNormally) {
    Thread returns = Thread::start({"returns", 0}, [] {});
    Thread throws = Thread::start({"throws", 0}, [] { throw std::runtime_error("x"); });
    EXPECT_TRUE(returns.join());
    EXPECT_FALSE(throws.join());
    EXPECT_FALSE(throws.joinable());
}

TEST(ThreadWindows, MainThreadIsNumberOneAndOthersCountUp) {
    std::uint64_t other = 0;
    std::optional<std::string> foreign_name = "unset";
    Thread thread = Thread::start({"counted", 0}, [&] { other = current_thread_number(); });
    ASSERT_TRUE(thread.join());
    std::thread foreign([&] { foreign_name = current_thread_name(); });
    foreign.join();
    EXPECT_EQ(current_thread_number(), 1u);
    EXPECT_EQ(current_thread_name(), "main");
    EXPECT_GE(other, 2u);
    EXPECT_EQ(foreign_name, std::nullopt);
    EXPECT_GE(processor_count(), 1u);
}

}  // namespace
}  // namespace platform
