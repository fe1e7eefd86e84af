#include "runner/capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "runner/failure.h"
#include "runner/testing/text_pattern.h"

namespace runner {
namespace {

// Makes a fresh buffer the thread's capture for one test and takes it away afterwards.
class CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        install_capture_hooks();
        set_capture(buffer_);
    }
    void TearDown() override { set_capture(nullptr); }

    std::shared_ptr<CaptureBuffer> buffer_ = std::make_shared<CaptureBuffer>();
};

// Every printing facility lands in the buffer, in the order written.
TEST_F(CaptureTest, PrintingFacilitiesWriteIntoTheBuffer) {
    print("print ");
    eprint("eprint ");
    std::cout << "cout " << 42 << std::flush;
    std::cerr << " cerr" << std::endl;
    std::clog << "clog\n";
    EXPECT_EQ(buffer_->contents(), "print eprint cout 42 cerr\nclog\n");
}

TEST_F(CaptureTest, RemovingTheCaptureStopsCollecting) {
    print("kept");
    EXPECT_EQ(set_capture(nullptr), buffer_);
    std::cout << "(written to the console on purpose)\n" << std::flush;
    EXPECT_EQ(buffer_->contents(), "kept");
    EXPECT_EQ(current_capture(), nullptr);
}

// A thread that a test case starts writes into that test case's buffer, and its failure
// report follows its output there.
TEST_F(CaptureTest, SpawnedThreadsInheritTheBuffer) {
    platform::Thread reader = spawn_thread("reader", [] {
        std::cout << "from reader\n";
        throw Failure{"reader gave up", std::source_location::current()};
    });
    EXPECT_FALSE(reader.join());
    const std::string captured = buffer_->contents();
    const testing::TextPattern expected(
        "from reader\n\nthread 'reader' \\([0-9]+\\) panicked at "
        "runner/capture_test.cpp:[0-9]+:[0-9]+:\nreader gave up\n(note: .*\n)?");
    EXPECT_TRUE(expected.matches(captured)) << captured;
}

TEST_F(CaptureTest, ThreadsStartedWithoutCaptureWriteToTheConsole) {
    set_capture(nullptr);
    platform::Thread quiet = spawn_thread("quiet", [] { EXPECT_EQ(current_capture(), nullptr); });
    EXPECT_TRUE(quiet.join());
}

[[noreturn]] void terminate_while_captured() {
    install_capture_hooks();
    set_capture(std::make_shared<CaptureBuffer>());
    print("captured before the end\n");
    try {
        throw Failure{"cannot be caught", std::source_location::current()};
    } catch (...) {
        std::terminate();
    }
}

// A console write that fails on a thread without capture leaves std::cerr good, so the next
// test case's output through it is still captured.
TEST(CaptureDeathTest, FailedConsoleWriteLeavesTheStreamGood) {
    EXPECT_EXIT(
        {
            install_capture_hooks();
            const int saved = ::dup(STDERR_FILENO);
            const int full = ::open("/dev/full", O_WRONLY);
            ::dup2(full, STDERR_FILENO);
            std::cerr << "lost on a full device" << std::flush;
            ::dup2(saved, STDERR_FILENO);
            auto buffer = std::make_shared<CaptureBuffer>();
            set_capture(buffer);
            std::cerr << "hello from second case\n";
            set_capture(nullptr);
            std::cerr << buffer->contents();
            std::exit(std::cerr.good() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^hello from second case\n$");
}

// Where the death test's child writes its standard output: a file the parent names before the
// child starts and reads after it has ended. The child runs the test from its start again and
// finds the name in the environment it inherited.
std::filesystem::path death_child_stdout() {
    constexpr const char* variable = "CAPTURE_TEST_CHILD_STDOUT";
    if (const char* named = std::getenv(variable)) {
        return named;
    }
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("capture_test_stdout_" + std::to_string(::getpid()));
    ::setenv(variable, path.c_str(), 1);
    return path;
}

// A failure that cannot be caught still shows what the thread had captured, on standard output
// where it was printed, then its report on standard error.
TEST(CaptureDeathTest, UncatchableFailureAbortsWithReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::filesystem::path child_stdout = death_child_stdout();
    EXPECT_EXIT(
        {
            // What the test program printed before belongs to the old standard output.
            std::fflush(stdout);
            const int file = ::open(child_stdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (file < 0 || ::dup2(file, STDOUT_FILENO) < 0) {
                std::_Exit(2);
            }
            terminate_while_captured();
        },
        ::testing::KilledBySignal(SIGABRT),
        "^\nthread 'main' \\(1\\) panicked at runner/capture_test.cpp:[0-9]+:[0-9]+:\n"
        "cannot be caught\nnote: ");
    std::ifstream written(child_stdout, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(written), {}};
    std::filesystem::remove(child_stdout);
    EXPECT_EQ(text, "captured before the end\n");
}

}  // namespace
}  // namespace runner
