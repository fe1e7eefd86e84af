// POSIX: scripts/run-suite in a checkout whose suite is built: the real script, with a stand-in
// for scripts/setup (the build and the tool's --version) and for the built suite. One build at a
// time: a run that finds another building waits and says so; what a build leaves running (a
// compiler server, a daemon that the tool's --version starts) holds no later run. The suite gets
// a temporary directory of its own, gone when the script returns.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "runner/testing/suite_command.h"
#include "runner/testing/text_pattern.h"
#include "selftest/started_suite_posix.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Says how it was called; while the file that BUILD_HOLD names exists, it says it is building
// (BUILD_STARTED) and waits; then it leaves a process running that keeps every descriptor it
// got but the standard streams, as a build's compiler server does.
constexpr std::string_view k_setup = R"(#!/bin/sh
echo "setup $*" >&2
if [ -n "${BUILD_HOLD:-}" ]; then
  touch "$BUILD_STARTED"
  while [ -e "$BUILD_HOLD" ]; do sleep 0.05; done
fi
sleep 15 </dev/null >/dev/null 2>&1 &
)";

constexpr std::string_view k_suite = R"(#!/bin/sh
echo "suite $*"
echo "TMPDIR $TMPDIR"
)";

const std::string k_waiting =
    "waiting for another scripts/run-suite to finish building in build/release\n";

void write_program(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    platform::write_file(path, text);
    fs::permissions(path, fs::perms::owner_all);
}

// A checkout with the real scripts/run-suite and scripts/with-private-tmpdir (linked, so that
// they find the checkout's root here), the stand-in set-up and the built stand-in suite.
class Checkout {
  public:
    Checkout() {
        fs::create_directories(root_.path() / "scripts");
        fs::create_symlink(RUN_SUITE, run_suite());
        fs::create_symlink(WITH_PRIVATE_TMPDIR, root_.path() / "scripts/with-private-tmpdir");
        write_program(root_.path() / "scripts/setup", k_setup);
        write_program(root_.path() / "build/release/tests/native_vesk", k_suite);
    }

    fs::path run_suite() const { return root_.path() / "scripts/run-suite"; }
    fs::path path() const { return root_.path(); }

  private:
    TempDir root_;
};

platform::Command run_suite_command(const Checkout& checkout, const TempDir& tmpdir) {
    platform::Command command = runner::testing::clean_suite_command(checkout.run_suite());
    command.arg("--exact").arg("native_setup").env("TMPDIR", tmpdir.path().string());
    return command;
}

// Standard output and standard error of a run, with the private directory's random part masked.
std::string outcome(const platform::Output& output, const TempDir& tmpdir) {
    static const runner::testing::TextPattern private_name(R"(native_vesk-run\.[A-Za-z0-9]{8})");
    std::string text = "stdout:\n" + output.stdout_bytes + "stderr:\n" + output.stderr_bytes;
    text = private_name.replace(text, "<RUN>");
    for (std::size_t at = text.find(tmpdir.path().string()); at != std::string::npos;
         at = text.find(tmpdir.path().string())) {
        text.replace(at, tmpdir.path().string().size(), "<TMPDIR>");
    }
    return text;
}

const std::string k_run = R"(stdout:
suite --exact native_setup
TMPDIR <TMPDIR>/<RUN>
stderr:
setup --target native_vesk release
)";

TEST(RunSuiteScript, WhatABuildLeftRunningHoldsNoLaterRun) {
    const Checkout checkout;
    const TempDir tmpdir;
    for (const char* run : {"first", "second"}) {
        SCOPED_TRACE(run);
        const platform::Output output =
            platform::run(run_suite_command(checkout, tmpdir), std::nullopt, 10s);
        EXPECT_FALSE(output.timed_out);
        EXPECT_EQ(output.exit_code, 0);
        EXPECT_EQ(outcome(output, tmpdir), k_run);
        EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
    }
}

TEST(RunSuiteScript, ARunWaitsWhileAnotherBuildsAndSaysSo) {
    const Checkout checkout;
    const TempDir tmpdir;
    const fs::path hold = checkout.path() / "hold";
    const fs::path started = checkout.path() / "started";
    platform::write_file(hold, "");
    platform::Command command = run_suite_command(checkout, tmpdir);
    command.env("BUILD_HOLD", hold.string())
        .env("BUILD_STARTED", started.string())
        .stdout_mode(platform::Stdio::piped)
        .stderr_mode(platform::Stdio::piped);
    platform::Child building = platform::Child::spawn(command);
    ASSERT_TRUE(eventually([&] { return fs::exists(started); }));

    // The second run's first line, read while the first still builds.
    platform::Child waiting = platform::Child::spawn(command);
    std::optional<platform::PipeEnd> waiting_errors = waiting.take_stderr();
    ASSERT_TRUE(waiting_errors);
    std::string said;
    char buffer[256];
    while (said.find('\n') == std::string::npos) {
        const std::size_t count = waiting_errors->read(buffer);
        ASSERT_NE(count, 0u) << said;
        said.append(buffer, count);
    }
    EXPECT_EQ(said, k_waiting);
    fs::remove(hold);

    const platform::Output built = building.wait_with_output(10s);
    EXPECT_EQ(outcome(built, tmpdir), k_run);
    said += waiting_errors->read_to_end();
    const platform::Output waited = waiting.wait_with_output(10s);
    EXPECT_EQ(waited.exit_code, 0);
    EXPECT_EQ(said, k_waiting + "setup --target native_vesk release\n");
    EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace selftest
