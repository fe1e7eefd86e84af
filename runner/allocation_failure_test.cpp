// A worker whose bookkeeping fails after its case has run (here: no memory for the copy of the
// captured output) still sends exactly one result, a failure that says so, never a pass. The
// failure is injected by replacing the global allocation functions in this program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "runner/capture.h"
#include "runner/run_test.h"
#include "runner/testing/recording_formatter.h"

namespace {

// The size from which the next allocation fails once; 0: none fails.
std::atomic<std::size_t> failing_size{0};

}  // namespace

void* operator new(std::size_t size) {
    std::size_t armed = failing_size.load();
    if (armed != 0 && size >= armed && failing_size.compare_exchange_strong(armed, 0)) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace runner {
namespace {

constexpr std::size_t k_output_size = 1 << 20;

TEST(AllocationFailure, AfterTheCaseTheStandInFailureIsSent) {
    auto channel = std::make_shared<CompletedChannel>();
    std::optional<platform::Thread> worker =
        start_test(RunOptions{},
                   testing::make_test("completes_out_of_memory",
                                      [] {
                                          print(std::string(k_output_size, 'x'));
                                          failing_size = k_output_size;
                                      }),
                   channel);
    ASSERT_TRUE(worker.has_value());
    EXPECT_TRUE(worker->join());
    failing_size = 0;
    const std::optional<CompletedTest> test = channel->try_receive();
    ASSERT_TRUE(test.has_value());
    EXPECT_EQ(test->desc.name, "completes_out_of_memory");
    EXPECT_EQ(test->result.kind, TestResult::Kind::failed_msg);
    EXPECT_EQ(test->result.message,
              "the test runner failed while completing this test: std::bad_alloc");
    EXPECT_EQ(channel->try_receive(), std::nullopt);
}

}  // namespace
}  // namespace runner
