/*
 * Starts a built suite as a child process and picks its output apart for the self-tests. A test
 * makes a TempDir, passes its path to run_suite and hands the report that comes back to
 * failure_message or masked. Those two work on text alone and need no process, but the directory
 * has to outlive the run, since the suite puts its temporary files there.
 */
#include "selftest/suite_run.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>

#include "platform/filesystem.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "runner/testing/suite_command.h"
#include "runner/testing/text_pattern.h"

namespace selftest {
namespace {

namespace fs = std::filesystem;

// Far above any scenario's own duration; only a suite that hangs meets it.
constexpr std::chrono::seconds k_suite_limit{120};

// failure_message strips this only as an exact suffix, line feed included, so it must match the
// suite's wording byte for byte.
constexpr std::string_view k_hint =
    "note: run with `NATIVE_VESK_BACKTRACE=1` environment variable to display a backtrace\n";

// "panicked at " and the failure location as the platform writes it (tests\native_vesk.cpp on
// Windows), as a pattern.
std::string location_pattern() {
    std::string pattern = "panicked at ";
    for (const char c : platform::native_source_path("tests/native_vesk.cpp")) {
        // Unescaped, a dot would match any character and a backslash would start an escape:
        // tests\native_vesk.cpp has to become tests\\native_vesk\.cpp.
        if (c == '.' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + R"(:\d+:\d+:\n)";
}

}  // namespace

// Tries up to 100 random names and sets path_ only once a directory has been created. If it
// throws, the destructor does not run, so nothing is removed.
TempDir::TempDir() {
    std::mt19937_64 generator{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path path = fs::temp_directory_path() / ("selftest-" + std::to_string(generator()));
        if (platform::create_private_directory(path)) {
            path_ = std::move(path);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory for a suite run");
}

TempDir::~TempDir() {
    // Destructors are noexcept by default, so a throwing removal would end the whole test program;
    // with an error code, whatever cannot be deleted just stays behind.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void use_temporary_directory(platform::Command& command, const fs::path& directory) {
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        command.env(name, directory.string());
    }
}

SuiteRun run_suite(const std::string& suite, const std::vector<std::string>& args,
                   const fs::path& tmpdir,
                   const std::vector<std::pair<std::string, std::string>>& env) {
    platform::Command command = runner::testing::clean_suite_command(suite);
    command.arg("--color").arg("never");
    for (const std::string& arg : args) {
        command.arg(arg);
    }
    // Set before the caller's variables, so that an entry in `env`, such as an empty TMPDIR, can
    // replace it.
    use_temporary_directory(command, tmpdir);
    for (const auto& [name, value] : env) {
        command.env(name, value);
    }
    platform::Output output = platform::run(command, std::nullopt, k_suite_limit);
    // A timeout throws, so a caller cannot take a cut-off report for a finished one. The message
    // spells out k_suite_limit and has to change with it.
    if (output.timed_out) {
        throw std::runtime_error(suite + " did not finish within 120 s");
    }
    return SuiteRun{output.exit_code, std::move(output.stdout_bytes),
                    std::move(output.stderr_bytes)};
}

std::string masked(std::string_view text) {
    struct Mask {
        runner::testing::TextPattern pattern;
        const char* replacement;
    };
    // Built once, on the first call. For example, "thread 'main' (1) panicked at " becomes "thread
    // 'main' (<ID>) panicked at ".
    static const Mask masks[] = {
        {runner::testing::TextPattern(R"(finished in \d+\.\d{2}s)"), "finished in <T>s"},
        {runner::testing::TextPattern(R"(' \(\d+\) panicked at )"), "' (<ID>) panicked at "},
        {runner::testing::TextPattern(R"(tests/native_vesk\.cpp:\d+:\d+)"),
         "tests/native_vesk.cpp:<L>:<C>"},
    };
    std::string out(text);
    for (const Mask& mask : masks) {
        out = mask.pattern.replace(out, mask.replacement);
    }
    return out;
}

std::optional<std::string> failure_message(std::string_view report, std::string_view name) {
    // The " stdout" after the name keeps native_deliver from finding the block of
    // native_deliver_no_target.
    const std::string header = "---- " + std::string(name) + " stdout ----\n";
    const std::size_t start = report.find(header);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    // A block is the captured output and one line feed; the next block or the list of failed
    // names follows it.
    const std::size_t body = start + header.size();
    const std::size_t next_block = report.find("\n---- ", body);
    const std::size_t names = report.find("\n\nfailures:\n", body);
    // npos is the largest size_t, so min picks the nearer mark, or the only one found. Both marks
    // begin at the line feed that closes the block, so the captured output keeps its own last one.
    const std::size_t end = std::min(next_block, names);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view captured = report.substr(body, end - body);

    static const runner::testing::TextPattern panicked(location_pattern());
    const auto match = panicked.search(captured);
    if (!match) {
        return std::nullopt;
    }
    // The first match is the first place its text appears: the pattern has no anchors.
    const std::string& location = (*match)[0];
    std::string_view message = captured.substr(captured.find(location) + location.size());
    if (message.ends_with(k_hint)) {
        message.remove_suffix(k_hint.size());
    }
    // This also turns away an empty rest, from which remove_suffix(1) must not be called.
    if (!message.ends_with('\n')) {
        return std::nullopt;
    }
    message.remove_suffix(1);
    return std::string(message);
}

}  // namespace selftest
