// How long a waiting receiver takes to notice a message: the time from the end of a normal
// "vesk send" to the exit of the "vesk poll --once" that waited for it.
//
//   wake_bench [WAKES] [VESK]   (defaults: 60 wakes, this build's vesk)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

// Lets a freshly registered receiver settle into its waiting loop before the send.
constexpr auto k_settle = std::chrono::milliseconds(50);
// A receiver still running this long after the send has returned ends the benchmark with an error
// instead of hanging it.
constexpr auto k_wake_limit = std::chrono::seconds(10);

// A temporary directory that stands in for the user's home in the child processes. The destructor
// deletes it, so copying is disabled: a second owner would remove the directory while the first
// still used it.
class ScratchHome {
  public:
    ScratchHome() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("wake_bench_" + std::to_string(random()));
        fs::create_directory(path_);
    }
    ~ScratchHome() {
        // The error_code overload keeps a failed removal from throwing out of the destructor; the
        // directory is then left behind.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    // Sender and receiver are both built here, so they see the same home directories, and a
    // VESK_SESSION_ID set in the caller's environment does not reach them.
    platform::Command command(const std::string& vesk, std::vector<std::string> args) const {
        platform::Command command(vesk);
        for (std::string& arg : args) {
            command.arg(std::move(arg));
        }
        command.env("HOME", path_.string())
            .env("USERPROFILE", path_.string())
            .env("KVR_HOME", (path_ / ".kvr").string())
            .env_remove("VESK_SESSION_ID");
        return command;
    }

  private:
    fs::path path_;
};

// Reads the receiver's standard error until it reports its perch registered.
void await_ready(platform::PipeEnd& err) {
    std::string seen;
    char buffer[256];
    // The marker may be split over two reads, such as "READY:wa" and "ke\n", so the search covers
    // all the text so far and not just the newest piece.
    while (seen.find("READY:wake\n") == std::string::npos) {
        const std::size_t got = err.read(buffer);
        if (got == 0) {
            throw std::runtime_error("the receiver ended before it was ready: " + seen);
        }
        seen.append(buffer, got);
    }
}

// Runs one receiver and one send, and returns the time from the send's return to the receiver's
// collected exit. Waiting for readiness first keeps the receiver's start-up out of the figure. A
// receiver that exits before the send returns still gives a small positive time, as the clock
// starts only then.
Millis one_wake(const ScratchHome& home, const std::string& vesk) {
    platform::Child receiver =
        platform::Child::spawn(home.command(vesk, {"poll", "wake", "--setup", "--once"})
                                   .stdin_mode(platform::Stdio::null)
                                   .stdout_mode(platform::Stdio::piped)
                                   .stderr_mode(platform::Stdio::piped));
    std::optional<platform::PipeEnd> err = receiver.take_stderr();
    await_ready(*err);
    std::this_thread::sleep_for(k_settle);

    const platform::Output sent =
        platform::run(home.command(vesk, {"send", "wake", "bench"}), std::string("ping\n"));
    // Read before the exit code is checked, so that only the receiver's remaining time is counted.
    const Clock::time_point sent_at = Clock::now();
    if (sent.exit_code != 0) {
        throw std::runtime_error("send failed: " + sent.stderr_bytes);
    }
    const platform::Output received = receiver.wait_with_output(
        std::chrono::duration_cast<std::chrono::milliseconds>(k_wake_limit));
    const Clock::time_point ended_at = Clock::now();
    if (received.timed_out || received.exit_code != 0 ||
        received.stdout_bytes != "ping\n__REPLY_TO__:bench\n") {
        throw std::runtime_error("the receiver did not hand out the message: " +
                                 received.stdout_bytes);
    }
    return ended_at - sent_at;
}

double percentile(const std::vector<Millis>& sorted, double share) {
    const auto rank =
        static_cast<std::size_t>(share * static_cast<double>(sorted.size()) + 0.999999);
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1].count();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const int wakes = argc > 1 ? std::stoi(argv[1]) : 60;
        const std::string vesk = argc > 2 ? argv[2] : VESK_EXE;
        if (wakes < 1) {
            throw std::runtime_error("WAKES must be at least 1");
        }
        // Declared inside the try block, so a wake that throws still has the directory removed
        // before the handler runs.
        const ScratchHome home;
        std::vector<Millis> latencies;
        for (int i = 0; i < wakes; ++i) {
            latencies.push_back(one_wake(home, vesk));
        }
        std::sort(latencies.begin(), latencies.end());
        std::printf("wakes: %d\nmedian: %.2f ms\np99: %.2f ms\nmin: %.2f ms\nmax: %.2f ms\n", wakes,
                    percentile(latencies, 0.5), percentile(latencies, 0.99),
                    latencies.front().count(), latencies.back().count());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "wake_bench: %s\n", error.what());
        return 1;
    }
}
