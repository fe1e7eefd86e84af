// Linux: a tool that writes where its home is not, as one that finds its home some other way
// would, changes nothing there while confined, and its case fails with the tool's own error;
// with confinement turned off the change happens. The places: the working directory, and the
// real home of the user running the tests (from the password database, never HOME). The trace
// names the sandbox's layers, the one for pathname sockets only where Landlock has its right.
#include <linux/landlock.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/confinement.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

namespace fs = std::filesystem;

// A change outside meets a read-only file system where the tools get namespaces of their own,
// before Landlock refuses it.
std::string refused_change() {
    const std::vector<platform::ConfinementLayer> layers = platform::confinement_layers();
    return !layers.empty() && !layers.front().missing ? "Read-only file system"
                                                      : "Permission denied";
}

fs::path real_home() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? fs::path(entry->pw_dir) : fs::path();
}

// A file of a fresh name in `directory`, removed again whatever the test did.
class Probe {
  public:
    explicit Probe(const fs::path& directory)
        : path_(directory /
                (".native_vesk_confinement_probe_" + std::to_string(std::random_device{}()))) {}
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    ~Probe() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct Place {
    const char* title;
    fs::path (*directory)();
};

struct Action {
    const char* scenario;
    const char* verb;
    bool exists_before;
};

// The row's name in the tests' names and messages.
void PrintTo(const std::pair<Place, Action>& row, std::ostream* out) {
    *out << row.first.title << ' ' << row.second.verb;
}

class ConfinedTool : public testing::TestWithParam<std::pair<Place, Action>> {};

TEST_P(ConfinedTool, ChangesNothingOutsideItsHomeUnlessTurnedOff) {
    const auto& [place, action] = GetParam();
    if (const std::optional<std::string>& reason = platform::confinement_unavailable()) {
        GTEST_SKIP() << "no confinement here: " << *reason;
    }
    const fs::path directory = place.directory();
    ASSERT_FALSE(directory.empty());
    // The run's temporary directory, where tools may write, is a fresh one: it holds neither
    // place, wherever the clone and the home lie.
    TempDir tmpdir;
    const Probe probe(directory);
    const auto run = [&](std::vector<std::pair<std::string, std::string>> env) {
        if (action.exists_before) {
            std::ofstream(probe.path()) << "the user's\n";
        }
        env.emplace_back("SCENARIO", action.scenario);
        env.emplace_back("SCENARIO_PATH", probe.path().string());
        return run_suite(NATIVE_VESK_SCENARIOS, {"--exact", "native_stop_nonexistent"},
                         tmpdir.path(), env);
    };

    const SuiteRun confined = run({});
    EXPECT_EQ(confined.exit_code, 101) << confined.report << confined.errors;
    EXPECT_EQ(failure_message(confined.report, "native_stop_nonexistent"),
              "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: scenario_tool: "
              "cannot " +
                  std::string(action.verb) + " " + probe.path().string() + ": " + refused_change() +
                  "\n")
        << confined.report;
    EXPECT_EQ(fs::exists(probe.path()), action.exists_before);

    const SuiteRun unconfined = run({{"NATIVE_VESK_CONFINE", "0"}});
    EXPECT_EQ(unconfined.exit_code, 0) << unconfined.report << unconfined.errors;
    EXPECT_EQ(fs::exists(probe.path()), !action.exists_before);
}

const Place k_places[] = {
    {"working_directory", [] { return fs::current_path(); }},
    {"real_home", &real_home},
};

const Action k_actions[] = {
    {"stop_creates_outside", "create", false},
    {"stop_removes_outside", "remove", true},
};

INSTANTIATE_TEST_SUITE_P(
    PlacesAndActions, ConfinedTool,
    testing::Values(std::pair(k_places[0], k_actions[0]), std::pair(k_places[0], k_actions[1]),
                    std::pair(k_places[1], k_actions[0]), std::pair(k_places[1], k_actions[1])),
    [](const testing::TestParamInfo<std::pair<Place, Action>>& info) {
        return std::string(info.param.first.title) + "_" + info.param.second.verb;
    });

// Each tool run's trace says whether it was confined and, if not, why; confined, which of the
// sandbox's layers hold on this system.
TEST(ConfinementTrace, SaysWhetherTheToolWasConfined) {
    const std::optional<std::string>& unavailable = platform::confinement_unavailable();
    const std::string confined = "  confined: yes\n" + platform::confinement_layers_trace();
    struct Case {
        std::vector<std::pair<std::string, std::string>> env;
        std::string line;
    };
    const Case cases[] = {
        {{}, unavailable ? "  confined: no (" + *unavailable + ")\n" : confined},
        {{{"NATIVE_VESK_CONFINE", "1"}},
         unavailable ? "  confined: no (" + *unavailable + ")\n" : confined},
        {{{"NATIVE_VESK_CONFINE", "0"}}, "  confined: no (turned off by NATIVE_VESK_CONFINE=0)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir tmpdir;
        std::vector<std::pair<std::string, std::string>> env = c.env;
        env.emplace_back("NATIVE_VESK_TRACE", "1");
        const SuiteRun run =
            run_suite(NATIVE_VESK_SCENARIOS, {"--show-output", "--exact", "native_list_empty"},
                      tmpdir.path(), env);
        EXPECT_EQ(run.exit_code, 0) << run.report << run.errors;
        EXPECT_NE(run.report.find("  stdin: none\n" + c.line + "  ended: "), std::string::npos)
            << run.report;
    }
}

// Landlock's right for pathname unix sockets (ABI 9) is used where both the kernel and the
// headers have it, and the layer says "yes" only there; elsewhere the layer says why not and the
// test skips with that reason, so that no kernel without the right counts it as passed.
TEST(ConfinementLayers, PathnameSocketsHeldExactlyWhereLandlockHasTheRight) {
    if (const std::optional<std::string>& reason = platform::confinement_unavailable()) {
        GTEST_SKIP() << "no confinement here: " << *reason;
    }
    const std::vector<platform::ConfinementLayer> layers = platform::confinement_layers();
    const auto layer =
        std::find_if(layers.begin(), layers.end(), [](const platform::ConfinementLayer& each) {
            return each.name == "Landlock: pathname sockets";
        });
    ASSERT_NE(layer, layers.end()) << platform::confinement_layers_trace();
    const long abi =
        ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
#ifdef LANDLOCK_ACCESS_FS_RESOLVE_UNIX
    const bool headers_have_it = true;
#else
    const bool headers_have_it = false;
#endif
    if (headers_have_it && abi >= 9) {
        EXPECT_EQ(layer->missing, std::nullopt);
        return;
    }
    ASSERT_NE(layer->missing, std::nullopt) << "the layer says yes without the right";
    GTEST_SKIP() << "Landlock's right for pathname sockets is missing here (kernel ABI " << abi
                 << (headers_have_it ? "" : ", headers without LANDLOCK_ACCESS_FS_RESOLVE_UNIX")
                 << "); the layer says: " << *layer->missing;
}

}  // namespace
}  // namespace selftest
