// POSIX: a worker thread the system refuses. For now (EAGAIN) the case runs on the calling
// thread; any other refusal stops run control. The refusal is injected by standing in for
// pthread_create(3) in this program.
#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "platform/thread.h"
#include "runner/run_test.h"
#include "runner/testing/recording_formatter.h"

namespace {

// How many of the next thread starts fail, and with which error.
std::atomic<int> refusals_left{0};
std::atomic<int> refusal_error{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    int left = refusals_left.load();
    while (left > 0 && !refusals_left.compare_exchange_weak(left, left - 1)) {
    }
    if (left > 0) {
        return refusal_error;
    }
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    return real(thread, attributes, start, argument);
}

namespace runner {
namespace {

void refuse_next_threads(int count, int error) {
    refusal_error = error;
    refusals_left = count;
}

// Refused for now, with the worker's own stack size and then with the system's: the case runs
// on the thread that started it, and its result arrives as from a worker.
TEST(ThreadRefused, ForNowRunsTheCaseOnTheCallingThread) {
    std::uint64_t ran_on = 0;
    auto channel = std::make_shared<CompletedChannel>();
    refuse_next_threads(2, EAGAIN);
    const std::optional<platform::Thread> worker = start_test(
        RunOptions{},
        testing::make_test("refused", [&] { ran_on = platform::current_thread_number(); }),
        channel);
    refuse_next_threads(0, 0);
    EXPECT_FALSE(worker.has_value());
    EXPECT_EQ(ran_on, platform::current_thread_number());
    const std::optional<CompletedTest> test = channel->try_receive();
    ASSERT_TRUE(test.has_value());
    EXPECT_EQ(test->desc.name, "refused");
    EXPECT_EQ(test->result.kind, TestResult::Kind::ok);
}

TEST(ThreadRefusedDeathTest, OtherwiseStopsRunControl) {
    EXPECT_EXIT(
        {
            refuse_next_threads(1, EPERM);
            start_test(RunOptions{}, testing::make_test("refused"),
                       std::make_shared<CompletedChannel>());
        },
        ::testing::ExitedWithCode(101),
        "^\nthread 'main' \\(1\\) panicked at runner/run_test.cpp:[0-9]+:[0-9]+:\n"
        "failed to spawn thread to run test: Operation not permitted \\(os error 1\\)\n");
}

}  // namespace
}  // namespace runner
