// The cost of platform::run over starting and awaiting the same program by hand, on POSIX.
// The bare forms call posix_spawn and waitpid directly: once with no redirection at all, and once
// with the three pipes that run sets up (read to their ends before the wait), which is the fair
// comparison for what run has to do.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/process.h"

extern char** environ;

namespace {

constexpr const char* k_program = "/bin/true";

void platform_run(benchmark::State& state) {
    const platform::Command command(k_program);
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::run(command));
    }
}
BENCHMARK(platform_run)->UseRealTime();

// The suite runs every tool with a time limit by default.
void platform_run_with_limit(benchmark::State& state) {
    const platform::Command command(k_program);
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::run(command, std::nullopt, std::chrono::seconds(60)));
    }
}
BENCHMARK(platform_run_with_limit)->UseRealTime();

bool await(pid_t pid) {
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    return result == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void bare_spawn(benchmark::State& state) {
    char* const argv[] = {const_cast<char*>(k_program), nullptr};
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, k_program, nullptr, nullptr, argv, environ) != 0 || !await(pid)) {
            state.SkipWithError("spawn failed");
            return;
        }
    }
}
BENCHMARK(bare_spawn)->UseRealTime();

bool drain(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count == 0) {
            return true;
        }
        if (count < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool spawn_piped(char* const argv[]) {
    int pipes[3][2];
    for (auto& fds : pipes) {
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return false;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[0][0], 0);
    posix_spawn_file_actions_adddup2(&actions, pipes[1][1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipes[2][1], 2);
    pid_t pid;
    const int spawned = posix_spawn(&pid, k_program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipes[0][0]);
    close(pipes[0][1]);
    close(pipes[1][1]);
    close(pipes[2][1]);
    const bool drained = spawned == 0 && drain(pipes[1][0]) && drain(pipes[2][0]);
    close(pipes[1][0]);
    close(pipes[2][0]);
    return drained && await(pid);
}

void bare_spawn_piped(benchmark::State& state) {
    char* const argv[] = {const_cast<char*>(k_program), nullptr};
    for (auto _ : state) {
        if (!spawn_piped(argv)) {
            state.SkipWithError("spawn failed");
            return;
        }
    }
}
BENCHMARK(bare_spawn_piped)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
