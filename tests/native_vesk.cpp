// The acceptance suite for vesk: the catalogue, the entry point, isolated homes, tool runs and
// the 22 test cases. The tool under test is the executable named by TOOL_EXE (tests/tool_exe.h,
// defined by the build).
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/arguments.h"
#include "platform/confinement.h"
#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/interrupts.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/thread.h"
#include "runner/assert.h"
#include "runner/capture.h"
#include "runner/command_trace.h"
#include "runner/confinement_note.h"
#include "runner/early_stop.h"
#include "runner/interrupted_report.h"
#include "runner/live_resources.h"
#include "runner/panic.h"
#include "runner/test_descriptor.h"
#include "runner/test_main.h"
#include "runner/tool_run_notes.h"
#include "runner/tool_runs.h"
#include "runner/utf8.h"
#include "tests/tool_exe.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void native_list_empty();
void native_setup();
void native_stop_nonexistent();
void native_stop_all();
void native_cleanup_session_empty();
void native_session_resume_empty();
void native_deliver();
void native_deliver_no_target();
void native_reply();
void native_session_resume_skip_worker();
void native_poll_and_deliver();
void deferred_send_does_not_wake_idle_poll();
void native_spool_fallback();
void native_deliver_without_from_arg_resolution_error();
void native_deliver_with_both_args_backward_compat();
void native_reply_without_my_id_resolution_error();
void native_send_without_from_resolution_error();
void native_reboot_without_id_resolution_error();
void native_live_commune_without_self_id_resolution_error();
void native_live_commune_with_explicit_id();
void native_live_psyche_download_without_self_id_resolution_error();
void native_live_signoff_with_true_as_first_arg();

// One catalogue entry: where the case's name stands in its definition `void name() {`.
runner::TestDescriptor integration_test(std::string name, std::uint32_t line,
                                        std::uint32_t start_col, std::uint32_t end_col,
                                        void (*entry)()) {
    return runner::TestDescriptor{
        .name = std::move(name),
        .ignore = false,
        .ignore_message = std::nullopt,
        .source_file = platform::native_source_path(std::source_location::current().file_name()),
        .start_line = line,
        .start_col = start_col,
        .end_line = line,
        .end_col = end_col,
        .should_panic = {},
        .compile_fail = false,
        .no_run = false,
        .test_type = runner::TestType::integration,
        .entry = runner::TestFn::test(entry),
    };
}

// In ascending byte order of the names; tests/catalogue_test.cpp checks the order and every
// position against the definitions below.
const std::vector<runner::TestDescriptor>& catalogue() {
    // clang-format off
    static const std::vector<runner::TestDescriptor> tests{
        integration_test("deferred_send_does_not_wake_idle_poll", 1022, 6, 43, &runner::test_entry<&deferred_send_does_not_wake_idle_poll>),
        integration_test("native_cleanup_session_empty", 899, 6, 34, &runner::test_entry<&native_cleanup_session_empty>),
        integration_test("native_deliver", 915, 6, 20, &runner::test_entry<&native_deliver>),
        integration_test("native_deliver_no_target", 930, 6, 30, &runner::test_entry<&native_deliver_no_target>),
        integration_test("native_deliver_with_both_args_backward_compat", 1167, 6, 51, &runner::test_entry<&native_deliver_with_both_args_backward_compat>),
        integration_test("native_deliver_without_from_arg_resolution_error", 1149, 6, 54, &runner::test_entry<&native_deliver_without_from_arg_resolution_error>),
        integration_test("native_list_empty", 859, 6, 23, &runner::test_entry<&native_list_empty>),
        integration_test("native_live_commune_with_explicit_id", 1238, 6, 42, &runner::test_entry<&native_live_commune_with_explicit_id>),
        integration_test("native_live_commune_without_self_id_resolution_error", 1222, 6, 58, &runner::test_entry<&native_live_commune_without_self_id_resolution_error>),
        integration_test("native_live_psyche_download_without_self_id_resolution_error", 1253, 6, 66, &runner::test_entry<&native_live_psyche_download_without_self_id_resolution_error>),
        integration_test("native_live_signoff_with_true_as_first_arg", 1270, 6, 48, &runner::test_entry<&native_live_signoff_with_true_as_first_arg>),
        integration_test("native_poll_and_deliver", 1003, 6, 29, &runner::test_entry<&native_poll_and_deliver>),
        integration_test("native_reboot_without_id_resolution_error", 1209, 6, 47, &runner::test_entry<&native_reboot_without_id_resolution_error>),
        integration_test("native_reply", 943, 6, 18, &runner::test_entry<&native_reply>),
        integration_test("native_reply_without_my_id_resolution_error", 1182, 6, 49, &runner::test_entry<&native_reply_without_my_id_resolution_error>),
        integration_test("native_send_without_from_resolution_error", 1196, 6, 47, &runner::test_entry<&native_send_without_from_resolution_error>),
        integration_test("native_session_resume_empty", 906, 6, 33, &runner::test_entry<&native_session_resume_empty>),
        integration_test("native_session_resume_skip_worker", 984, 6, 39, &runner::test_entry<&native_session_resume_skip_worker>),
        integration_test("native_setup", 870, 6, 18, &runner::test_entry<&native_setup>),
        integration_test("native_spool_fallback", 1123, 6, 27, &runner::test_entry<&native_spool_fallback>),
        integration_test("native_stop_all", 890, 6, 21, &runner::test_entry<&native_stop_all>),
        integration_test("native_stop_nonexistent", 880, 6, 29, &runner::test_entry<&native_stop_nonexistent>),
    };
    // clang-format on
    return tests;
}

}  // namespace

namespace {
void end_everything();
void end_on_interrupt(std::string_view request);
void end_released_tools();
void write_notes();
void check_settings();
}  // namespace

int main(int argc, char* argv[]) {
    try {
        platform::on_interrupt(&end_on_interrupt);
    } catch (const std::system_error& error) {
        runner::stop_run_control("cannot watch for interrupts: " + platform::describe(error));
    }
    runner::on_early_stop(&end_everything);
    // After the run's last report, however the run ends; the notes come last.
    if (std::atexit(&write_notes) != 0 || std::atexit(&end_released_tools) != 0) {
        runner::stop_run_control("cannot arrange to end the tools at exit");
    }
    // A malformed setting stops a run before any case starts; help and listings go on.
    runner::test_main(platform::utf8_arguments(argc, argv), catalogue(), &check_settings);
}

namespace {

using runner::LiveResource;
using runner::LiveResources;

// ---- What a user asks to see of a failing case ---------------------------------------------

// A variable that is set, and neither empty nor 0, asks for that help; each is read once.
bool asks_for(const char* name) {
    const std::optional<std::string> value = platform::get_env(name);
    return value && !value->empty() && *value != "0";
}

// NATIVE_VESK_TRACE: every tool run of a case goes into the case's output.
bool tracing() {
    static const bool enabled = asks_for("NATIVE_VESK_TRACE");
    return enabled;
}

// NATIVE_VESK_KEEP_HOME: the home of a failing case stays for the user to look at.
bool keeping_failed_homes() {
    static const bool enabled = asks_for("NATIVE_VESK_KEEP_HOME");
    return enabled;
}

// The notes after the report, on standard error: why a confined tool may have failed its case,
// the tool runs of each failed case, the slow tool runs.
void write_notes() {
    std::string notes;
    if (runner::confinement_note_due()) {
        std::error_code error;
        notes += runner::confinement_note(fs::temp_directory_path(error));
    }
    notes += runner::tool_run_notes(tracing());
    std::fputs(notes.c_str(), stderr);
}

// What the case saw at the end of a run: its status, its time and both outputs.
void trace_end(std::string_view what, const platform::Output& output,
               std::chrono::steady_clock::duration elapsed) {
    std::string text(what);
    text += output.timed_out ? " (time limit reached)" : "";
    text += ": " + runner::exit_status_text(output.exit_code, output.ending) + " after " +
            runner::seconds_text(elapsed) +
            "\n  stdout: " + runner::shown_bytes(output.stdout_bytes) +
            "\n  stderr: " + runner::shown_bytes(output.stderr_bytes) + "\n";
    runner::print(text);
}

// ---- Isolated home ------------------------------------------------------------------------

// The directories where a confined tool may write: its case's home and the temporary directory,
// which the tool's environment names.
std::vector<fs::path> writable_directories(const fs::path& home) {
    return {home, fs::absolute(fs::temp_directory_path())};
}

// The sandbox of each case's tools, found by the case's home: every tool run and receiver of a
// case lives in the same one, so that they reach each other and nothing outside. It goes with
// the home; receivers that the case released stay in it.
class CaseSandboxes {
  public:
    static CaseSandboxes& instance() {
        static CaseSandboxes* const sandboxes = new CaseSandboxes;
        return *sandboxes;
    }

    std::shared_ptr<platform::Sandbox> of(const fs::path& home) {
        const std::lock_guard lock(mutex_);
        std::shared_ptr<platform::Sandbox>& sandbox = sandboxes_[home];
        if (!sandbox) {
            sandbox = std::make_shared<platform::Sandbox>(writable_directories(home));
        }
        return sandbox;
    }

    void release(const fs::path& home) {
        const std::lock_guard lock(mutex_);
        sandboxes_.erase(home);
    }

  private:
    std::mutex mutex_;
    std::map<fs::path, std::shared_ptr<platform::Sandbox>> sandboxes_;
};

// Owns a temporary directory standing in for the user's home; removes the whole tree when it
// goes out of scope, whether the case passed or failed, unless the user asked to keep the homes
// of failing cases. Removal errors are ignored: a file held open by a process that is still
// running may stay behind. A kept home leaves LiveResources with its handle, so fail fast
// spares it; an interrupt that comes while its case still runs removes it like any other.
class IsolatedHome {
  public:
    IsolatedHome(fs::path path, LiveResource live)
        : path_(std::move(path)),
          failures_before_(std::uncaught_exceptions()),
          live_(std::move(live)) {
        runner::start_confined_case();
    }
    IsolatedHome(IsolatedHome&& other) noexcept
        : path_(std::exchange(other.path_, {})),
          failures_before_(other.failures_before_),
          live_(std::move(other.live_)) {}
    IsolatedHome& operator=(IsolatedHome&&) = delete;
    IsolatedHome(const IsolatedHome&) = delete;
    IsolatedHome& operator=(const IsolatedHome&) = delete;
    ~IsolatedHome() {
        if (path_.empty()) {
            return;
        }
        CaseSandboxes::instance().release(path_);
        // The case is failing when a failure is on its way out through this handle.
        const bool failing = std::uncaught_exceptions() > failures_before_;
        runner::end_confined_case(failing);
        if (keeping_failed_homes() && failing) {
            runner::print("home kept at " + platform::path_to_utf8(path_) + "\n");
            return;
        }
        // A receiver that the case released may hold a file of the home open, which Windows
        // refuses to delete; the home goes again once the run has ended that receiver.
        if (platform::remove_tree(path_)) {
            LiveResources::instance().remove_at_the_end(path_);
        }
    }

    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
    int failures_before_;
    LiveResource live_;
};

constexpr int k_name_attempts = 65536;
constexpr std::string_view k_name_characters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// ".tmp" and six random letters or digits, created with mode 0700 in the temporary directory.
// The path is absolute whatever TMPDIR says: the tool may work in another directory.
fs::path create_home_directory() {
    const fs::path base = fs::absolute(fs::temp_directory_path());
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, k_name_characters.size() - 1);
    for (int attempt = 0; attempt < k_name_attempts; ++attempt) {
        std::string name = ".tmp";
        for (int i = 0; i < 6; ++i) {
            name += k_name_characters[pick(generator)];
        }
        fs::path path = base / name;
        if (platform::create_private_directory(path)) {
            return path;
        }
    }
    throw std::runtime_error("too many temporary files exist");
}

// The files of a home are made, read and removed through the platform layer: on Windows it
// hands every path to the system as UTF-16 (a user's temporary directory may hold any letter)
// and in the extended-length form (a deep temporary directory takes a home past MAX_PATH).
// Its errors name the path. The cases' own existence check, defined after the cases, takes any
// error for a missing file instead.
using platform::create_directory_tree;
bool path_exists(const fs::path& path);
using platform::write_file;

// The host configuration. The path goes into the JSON text unescaped, which is why the build
// refuses a TOOL_EXE holding a double quote or a control character.
std::string settings_json() {
    std::string path(TOOL_EXE);
    std::replace(path.begin(), path.end(), '\\', '/');
    return R"({"env":{"VESK":")" + path + R"(","LIVE":")" + path + R"( live"},"hooks":{}})";
}

constexpr std::string_view k_live_agent_ids_json = R"({"ids":[],"last_used":""})";

// Writes into a home while the run goes on: an interrupt that removes the home waits for the
// write, and once the run is ending nothing is written, so no removed home comes back.
template <typename Write>
void write_into_home(Write write, std::source_location where = std::source_location::current()) {
    runner::expect_ok([&] { LiveResources::instance().change(write); }, where);
}

IsolatedHome setup_home(std::source_location where = std::source_location::current()) {
    auto [path, live] = runner::expect_ok(
        [] { return LiveResources::instance().create_directory(create_home_directory); }, where);
    IsolatedHome home(std::move(path), std::move(live));
    const fs::path claude = home.path() / ".claude";
    write_into_home([&] { create_directory_tree(claude); }, where);
    write_into_home([&] { write_file(claude / "settings.json", settings_json()); }, where);
    write_into_home([&] { write_file(claude / "LIVE_AGENT_IDS.json", k_live_agent_ids_json); },
                    where);
    return home;
}

// ---- Tool invocation ----------------------------------------------------------------------

constexpr std::string_view k_tool_timeout_variable = "NATIVE_VESK_TOOL_TIMEOUT";
constexpr std::chrono::seconds k_default_tool_timeout{60};

// A time limit in whole seconds, 0 meaning none; nullopt for anything else.
std::optional<std::chrono::seconds> parse_tool_timeout(std::string_view value) {
    std::uint32_t seconds = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, seconds);
    if (value.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return std::chrono::seconds(seconds);
}

// A limit for platform::run and wait_with_output: nullopt when the limit is 0 (none).
std::optional<std::chrono::milliseconds> as_limit(std::chrono::seconds timeout) {
    if (timeout == 0s) {
        return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
}

std::string malformed_tool_timeout(std::string_view value) {
    return std::string(k_tool_timeout_variable) +
           " must be a whole number of seconds (0 for no limit), got: " +
           runner::decode_utf8_lossy(value);
}

constexpr std::string_view k_confine_variable = "NATIVE_VESK_CONFINE";

// "1" confines every tool run (the default), "0" turns confinement off; nullopt for anything
// else.
std::optional<bool> parse_confine(std::string_view value) {
    if (value == "1" || value == "0") {
        return value == "1";
    }
    return std::nullopt;
}

std::string malformed_confine(std::string_view value) {
    return std::string(k_confine_variable) +
           " must be 1 (confine the tool, the default) or 0 (do not), got: " +
           runner::decode_utf8_lossy(value);
}

// A malformed setting stops run control before any case runs, rather than running without what
// the user asked for or failing every case over it.
void check_settings() {
    if (const std::optional<std::string> value = platform::get_env(k_tool_timeout_variable)) {
        if (!parse_tool_timeout(*value)) {
            runner::stop_run_control(malformed_tool_timeout(*value));
        }
    }
    if (const std::optional<std::string> value = platform::get_env(k_confine_variable)) {
        if (!parse_confine(*value)) {
            runner::stop_run_control(malformed_confine(*value));
        }
    }
    if (const std::optional<std::string> problem = runner::configure_tool_runs()) {
        runner::stop_run_control(*problem);
    }
}

// The time limit of one tool run, checked at the start by check_settings.
std::chrono::seconds tool_timeout() {
    const std::optional<std::string> value = platform::get_env(k_tool_timeout_variable);
    return value ? parse_tool_timeout(*value).value_or(k_default_tool_timeout)
                 : k_default_tool_timeout;
}

// What a user whom the time limit stopped can do: raise it, or see what the tool was doing.
std::string time_limit_help() {
    return " (" + std::string(k_tool_timeout_variable) +
           " sets the limit in seconds, 0 for none; NATIVE_VESK_TRACE=1 shows every tool run "
           "and its output)";
}

// A run that the wait ended: at its limit, or when the terminal stopped it in the background.
void expect_finished(std::string_view what, const platform::Output& output,
                     std::chrono::seconds timeout, std::source_location where) {
    const std::string limit_reached =
        (output.output_held ? " ended, but its output was still held open after "
                            : " did not finish within ") +
        std::to_string(timeout.count()) + " s" + time_limit_help();
    const bool read = output.terminal_stop == platform::TerminalStop::read;
    if (output.timed_out || output.terminal_stop != platform::TerminalStop::none) {
        runner::fail(std::string(what) +
                         (output.timed_out ? limit_reached
                          : read ? " was stopped: it read from the terminal in the background"
                                 : " was stopped: it wrote to the terminal in the background"),
                     where);
    }
}

// "vesk" and the arguments, as the messages of a run that did not finish name it.
std::string describe(const platform::Command& command) {
    std::string text = "vesk";
    for (const std::string& arg : command.args()) {
        text += ' ';
        text += arg;
    }
    return text;
}

// Why tools run unconfined, or nullopt when they are confined; the same for every run.
const std::optional<std::string>& unconfined_reason() {
    static const std::optional<std::string> reason = []() -> std::optional<std::string> {
        const std::optional<std::string> value = platform::get_env(k_confine_variable);
        if (value && !parse_confine(*value).value_or(true)) {
            return "turned off by " + std::string(k_confine_variable) + "=0";
        }
        return platform::confinement_unavailable();
    }();
    return reason;
}

// The tool under test may have bugs: one that finds its home some other way than through these
// variables must not write into the user's real one.
void add_isolation_env(platform::Command& command, const fs::path& home) {
    const std::string home_text = platform::path_to_utf8(home);
    command.env("HOME", home_text);
    command.env("USERPROFILE", home_text);
    command.env("KVR_HOME", platform::path_to_utf8(home / ".kvr"));
    if (!unconfined_reason()) {
        command.confine(CaseSandboxes::instance().of(home));
    }
}

// The trace's line for a directory of the user's that every confined tool may write to anyway.
constexpr std::string_view k_unprotected_trace = "  confinement does not protect the ";

// Whether tool runs are confined, and how far: with the trace on, each layer of the sandbox and
// whether it holds on this system; with the user's directories that the temporary directory is or
// holds, where confined tools may write all the same.
std::string confinement_trace() {
    if (const std::optional<std::string>& reason = unconfined_reason()) {
        return "  confined: no (" + *reason + ")\n";
    }
    std::string text =
        std::string("  confined: yes\n") + (tracing() ? platform::confinement_layers_trace() : "");
    const fs::path temporary = fs::absolute(fs::temp_directory_path());
    for (const platform::UnprotectedDirectory& directory :
         platform::unprotected_directories({temporary})) {
        text += std::string(k_unprotected_trace) + directory.what + " " +
                platform::path_to_utf8(directory.path) + ": it is in the temporary directory " +
                platform::path_to_utf8(directory.writable) + "\n";
    }
    return text;
}

// A confined tool that speaks of a refusal may fail its case through the confinement: a failing
// case then ends the run with a note that says so.
void watch_for_refusal(const platform::Output& output) {
    if (!unconfined_reason()) {
        runner::watch_confined_output(output.stdout_bytes, output.stderr_bytes);
    }
}

// Keeps a run for the notes after the report; with the trace on, shows its start under `heading`.
runner::ToolRunId start_record(std::string_view heading, runner::ToolRunStart start) {
    if (tracing()) {
        runner::print(std::string(heading) + ":\n" + start.repeat_line +
                      "\n  stdin: " + start.stdin_text + "\n" + start.context);
    }
    return runner::tool_run_started(std::move(start));
}

// Starts the tool as a registered tree; once the run is ending, starts nothing and throws.
std::pair<LiveResource, platform::Child> start_tool(const platform::Command& command) {
    return LiveResources::instance().start([&] { return platform::Child::spawn(command); });
}

struct ToolOutput {
    platform::ExitCode exit_code = -1;
    std::string stdout_bytes;
    std::string stderr_bytes;

    std::string stdout_text() const { return runner::decode_utf8_lossy(stdout_bytes); }
    std::string stderr_text() const { return runner::decode_utf8_lossy(stderr_bytes); }
};

// One run of the tool, built by chained calls and run to completion once.
class ToolCommand {
  public:
    explicit ToolCommand(const fs::path& home) : command_(std::string(TOOL_EXE)) {
        add_isolation_env(command_, home);
    }

    ToolCommand& arg(std::string value) {
        command_.arg(std::move(value));
        return *this;
    }
    ToolCommand& stdin_bytes(std::string bytes) {
        input_ = std::move(bytes);
        return *this;
    }
    // Acts on this child alone: the suite's own environment is shared by every worker.
    ToolCommand& env_remove(std::string name) {
        command_.env_remove(std::move(name));
        return *this;
    }

    // A run that cannot be carried out raises the run failure with `run_failure_message`.
    ToolOutput run(std::string_view run_failure_message,
                   std::source_location where = std::source_location::current()) {
        return complete(run_failure_message, where);
    }

    // A run that cannot be carried out raises the generic failure.
    ToolOutput run_expecting_ok(std::source_location where = std::source_location::current()) {
        return complete(std::nullopt, where);
    }

    // Clean-up: nothing about the run may fail the case, not even a tool that cannot start.
    void run_ignoring_result() {
        const runner::ToolRunId run = trace_start();
        const auto started = std::chrono::steady_clock::now();
        try {
            auto [live, child] = start_tool(piped());
            const platform::Output output =
                child.communicate(input_.value_or(""), as_limit(tool_timeout()));
            watch_for_refusal(output);
            trace_output(run, output, started);
        } catch (const std::exception& error) {
            trace_error(run, "failed", error);
        }
    }

  private:
    platform::Command piped() const {
        platform::Command command = command_;
        command.stdin_mode(platform::Stdio::piped)
            .stdout_mode(platform::Stdio::piped)
            .stderr_mode(platform::Stdio::piped);
        return command;
    }

    // Records the run, which the notes show if the case fails, and traces its start.
    runner::ToolRunId trace_start() const {
        const bool reads = input_ && !input_->empty();
        return start_record("tool run",
                            {runner::repeat_line(piped(), input_, platform::user_shell()),
                             reads ? runner::shown_bytes(*input_) : "none", confinement_trace()});
    }

    static void trace_output(runner::ToolRunId run, const platform::Output& output,
                             std::chrono::steady_clock::time_point started) {
        runner::tool_run_ended(run, output);
        if (tracing()) {
            trace_end("  ended", output, std::chrono::steady_clock::now() - started);
        }
    }

    // `what` became of the run (it was not started, waiting for it failed), and why.
    static void trace_error(runner::ToolRunId run, std::string_view what,
                            const std::exception& error) {
        runner::tool_run_failed(run, what, runner::describe_error(error));
        if (tracing()) {
            runner::print("  failed: " + runner::describe_error(error) + "\n");
        }
    }

    ToolOutput complete(std::optional<std::string_view> run_failure_message,
                        std::source_location where) {
        const std::chrono::seconds timeout = tool_timeout();
        const runner::ToolRunId run = trace_start();
        const auto started = std::chrono::steady_clock::now();
        std::optional<std::pair<LiveResource, platform::Child>> tool;
        try {
            tool.emplace(start_tool(piped()));
        } catch (const std::exception& error) {
            trace_error(run, "not started", error);
            if (run_failure_message) {
                runner::fail_run(*run_failure_message, error, where);
            }
            runner::fail_unexpected(error, where);
        }
        platform::Child& child = tool->second;
        platform::Output output;
        try {
            output = child.communicate(input_.value_or(""), as_limit(timeout));
        } catch (const platform::WaitError& error) {
            trace_error(run, "waiting for it failed", error);
            runner::fail_run("waiting for " + describe(command_) + " failed", error, where);
        }
        watch_for_refusal(output);
        trace_output(run, output, started);
        expect_finished(describe(command_), output, timeout, where);
        return ToolOutput{output.exit_code, std::move(output.stdout_bytes),
                          std::move(output.stderr_bytes)};
    }

    platform::Command command_;
    std::optional<std::string> input_;
};

ToolCommand tool_command(const fs::path& home) {
    return ToolCommand(home);
}

// ---- Checks -------------------------------------------------------------------------------

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

// Fails with `message` followed by the whole text when `needle` is missing.
void expect_contains(std::string_view text, std::string_view needle, std::string_view message,
                     std::source_location where = std::source_location::current()) {
    if (!contains(text, needle)) {
        runner::fail(std::string(message) + std::string(text), where);
    }
}

// Fails with `message` followed by the whole text when `needle` is present.
void expect_lacks(std::string_view text, std::string_view needle, std::string_view message,
                  std::source_location where = std::source_location::current()) {
    if (contains(text, needle)) {
        runner::fail(std::string(message) + std::string(text), where);
    }
}

// ---- Background receivers -----------------------------------------------------------------

// A poll process of the tool for `home`: standard output and standard error piped, standard
// input shared with the suite.
platform::Command receiver_command(const fs::path& home, std::initializer_list<std::string> args) {
    platform::Command command{std::string(TOOL_EXE)};
    for (const std::string& arg : args) {
        command.arg(arg);
    }
    add_isolation_env(command, home);
    command.stdin_mode(platform::Stdio::inherit)
        .stdout_mode(platform::Stdio::piped)
        .stderr_mode(platform::Stdio::piped);
    return command;
}

// A started receiver. Dropping it closes the suite's pipe ends and leaves the process running
// until the run ends. Its child is dropped before its registration, as in start_tool's pair.
struct Receiver {
    LiveResource live;
    platform::Child child;
    std::string description;
    std::chrono::steady_clock::time_point started;
    // Its record among the case's tool runs, which shows it if the case fails.
    runner::ToolRunId run;
};

Receiver start_receiver(const platform::Command& command, std::string_view failure_message,
                        std::source_location where = std::source_location::current()) {
    const runner::ToolRunId run = start_record(
        "receiver started", {runner::repeat_line(command, std::nullopt, platform::user_shell()),
                             "the suite's own standard input", confinement_trace(), true});
    const auto started = std::chrono::steady_clock::now();
    std::optional<std::pair<LiveResource, platform::Child>> child;
    try {
        child.emplace(start_tool(command));
    } catch (const std::exception& error) {
        runner::tool_run_failed(run, "not started", runner::describe_error(error));
        if (tracing()) {
            runner::print("  failed: " + runner::describe_error(error) + "\n");
        }
        runner::fail_run(failure_message, error, where);
    }
    return Receiver{std::move(child->first), std::move(child->second), describe(command), started,
                    run};
}

// Drains both outputs and waits for the end, bounded like a tool run; a receiver still running
// at the limit is killed and awaited.
ToolOutput wait_with_output(Receiver receiver, std::string_view failure_message,
                            std::source_location where = std::source_location::current()) {
    const std::chrono::seconds timeout = tool_timeout();
    platform::Output output;
    try {
        output = receiver.child.wait_with_output(as_limit(timeout));
    } catch (const std::exception& error) {
        runner::tool_run_failed(receiver.run, "waiting for it failed",
                                runner::describe_error(error));
        if (tracing()) {
            runner::print("receiver failed: " + runner::describe_error(error) + "\n");
        }
        runner::fail_run(failure_message, error, where);
    }
    watch_for_refusal(output);
    runner::tool_run_ended(receiver.run, output);
    if (tracing()) {
        trace_end("receiver ended", output, std::chrono::steady_clock::now() - receiver.started);
    }
    expect_finished("receiver " + receiver.description, output, timeout, where);
    return ToolOutput{output.exit_code, std::move(output.stdout_bytes),
                      std::move(output.stderr_bytes)};
}

// Non-blocking status check: the exit code once the receiver has ended.
std::optional<platform::ExitCode> try_wait(
    Receiver& receiver, std::source_location where = std::source_location::current()) {
    std::optional<platform::ExitCode> status;
    try {
        status = receiver.child.try_wait();
    } catch (const std::exception& error) {
        runner::fail("try_wait failed: " + runner::describe_error(error), where);
    }
    if (status) {
        runner::receiver_ended(receiver.run, *status, receiver.child.ending());
    }
    if (status && tracing()) {
        runner::print("receiver ended: exit status " + std::to_string(*status) + " after " +
                      runner::seconds_text(std::chrono::steady_clock::now() - receiver.started) +
                      "\n");
    }
    return status;
}

// What the case read of a receiver's standard output through its own reader.
void trace_receiver_read(const Receiver& receiver, std::string_view what, std::string_view text) {
    runner::receiver_read(receiver.run, text);
    if (tracing()) {
        runner::print("receiver " + std::string(what) + ": " + runner::shown_bytes(text) + "\n");
    }
}

std::string exit_status_text(platform::ExitCode code) {
    return "ExitStatus(ExitStatus(" + std::to_string(code) + "))";
}

// The receiver's standard output as complete lines, each ended by one line feed, shared by the
// reader thread (which appends, then says it has finished) and the test thread (which copies).
class CapturedText {
  public:
    void append_line(std::string_view line) {
        const std::lock_guard lock(mutex_);
        text_ += line;
        text_ += '\n';
    }
    std::string snapshot() const {
        const std::lock_guard lock(mutex_);
        return text_;
    }
    void finish() {
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        finished_changed_.notify_all();
    }
    // True once the reader has finished; nullopt waits without a limit.
    bool wait_finished(std::optional<std::chrono::milliseconds> limit) {
        std::unique_lock lock(mutex_);
        if (!limit) {
            finished_changed_.wait(lock, [this] { return finished_; });
            return true;
        }
        return finished_changed_.wait_for(lock, *limit, [this] { return finished_; });
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable finished_changed_;
    std::string text_;
    bool finished_ = false;
};

// Reads `pipe` line by line into `captured` until the end of the stream, a read error or a line
// that is not valid UTF-8. A carriage return before the line feed is dropped.
void collect_lines(platform::PipeEnd& pipe, CapturedText& captured) {
    std::array<char, 4096> buffer{};
    std::string pending;
    for (;;) {
        std::size_t count = 0;
        try {
            count = pipe.read(buffer);
        } catch (const std::system_error&) {
            return;
        }
        if (count == 0) {
            break;
        }
        pending.append(buffer.data(), count);
        std::size_t start = 0;
        for (std::size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n', start)) {
            std::string_view line(pending.data() + start, end - start);
            if (line.ends_with('\r')) {
                line.remove_suffix(1);
            }
            if (!runner::is_valid_utf8(line)) {
                return;
            }
            captured.append_line(line);
            start = end + 1;
        }
        pending.erase(0, start);
    }
    if (!pending.empty() && runner::is_valid_utf8(pending)) {
        captured.append_line(pending);
    }
}

// ---- Lifecycle ----------------------------------------------------------------------------

void native_list_empty() {
    const IsolatedHome home = setup_home();
    const ToolOutput output = tool_command(home.path()).arg("list").run("failed to run vesk list");
    runner::assert_eq(output.exit_code, 0, "list empty should exit 0");
    if (!output.stdout_bytes.empty()) {
        runner::fail("list empty stdout should be empty");
    }
    expect_contains(output.stderr_text(), "No vesks.",
                    "list_empty stderr should contain 'No vesks.', got: ");
}

void native_setup() {
    const IsolatedHome home = setup_home();
    const ToolOutput output =
        tool_command(home.path()).arg("setup").arg("testid").run("failed to run vesk setup testid");
    runner::assert_eq(output.exit_code, 0, "setup should exit 0");
    expect_contains(output.stderr_text(), "READY:testid",
                    "setup stderr should contain 'READY:testid', got: ");
    NV_ASSERT(path_exists(home.path() / ".kvr/veskery/testid/ready"));
}

void native_stop_nonexistent() {
    const IsolatedHome home = setup_home();
    const ToolOutput output = tool_command(home.path())
                                  .arg("stop")
                                  .arg("nosuchid")
                                  .run("failed to run vesk stop nosuchid");
    expect_contains(output.stderr_text(), "STOPPED:nosuchid",
                    "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: ");
}

void native_stop_all() {
    const IsolatedHome home = setup_home();
    const ToolOutput output =
        tool_command(home.path()).arg("stop").arg("--all").run("failed to run vesk stop --all");
    runner::assert_eq(output.exit_code, 0, "stop --all should exit 0");
    expect_contains(output.stderr_text(), "STOPPED:all",
                    "stop_all stderr should contain 'STOPPED:all', got: ");
}

void native_cleanup_session_empty() {
    const IsolatedHome home = setup_home();
    const ToolOutput output =
        tool_command(home.path()).arg("cleanup-session").run("failed to run vesk cleanup-session");
    runner::assert_eq(output.exit_code, 0, "cleanup-session empty should exit 0");
}

void native_session_resume_empty() {
    const IsolatedHome home = setup_home();
    const ToolOutput output =
        tool_command(home.path()).arg("session-resume").run("failed to run vesk session-resume");
    runner::assert_eq(output.exit_code, 0, "session-resume empty should exit 0");
}

// ---- Direct delivery ----------------------------------------------------------------------

void native_deliver() {
    const IsolatedHome home = setup_home();
    tool_command(home.path()).arg("setup").arg("recvr").run("setup recvr failed");
    const ToolOutput output = tool_command(home.path())
                                  .arg("deliver")
                                  .arg("recvr")
                                  .arg("senderid")
                                  .stdin_bytes("hello world\n")
                                  .run("deliver failed");
    runner::assert_eq(output.exit_code, 0, "deliver should exit 0");
    expect_contains(output.stderr_text(), "SENT:recvr",
                    "deliver stderr should contain 'SENT:recvr', got: ");
    tool_command(home.path()).arg("stop").arg("recvr").run_ignoring_result();
}

void native_deliver_no_target() {
    const IsolatedHome home = setup_home();
    const ToolOutput output = tool_command(home.path())
                                  .arg("deliver")
                                  .arg("nosuchid")
                                  .arg("fromid")
                                  .stdin_bytes("msg\n")
                                  .run("deliver_no_target failed");
    runner::assert_eq(output.exit_code, 1, "deliver to nonexistent should exit 1");
    expect_contains(output.stderr_text(), "NO_PERCH:nosuchid",
                    "deliver_no_target stderr should contain 'NO_PERCH:nosuchid', got: ");
}

void native_reply() {
    const IsolatedHome home = setup_home();
    tool_command(home.path()).arg("setup").arg("replier").run_expecting_ok();
    tool_command(home.path()).arg("setup").arg("target").run_expecting_ok();
    tool_command(home.path())
        .arg("deliver")
        .arg("replier")
        .arg("target")
        .stdin_bytes("original message\n")
        .run_expecting_ok();
    const ToolOutput output = tool_command(home.path())
                                  .arg("reply")
                                  .arg("target")
                                  .arg("replier")
                                  .stdin_bytes("reply body\n")
                                  .run("reply failed");
    const std::string stderr_text = output.stderr_text();
    if (!contains(stderr_text, "REPLIED:") && !contains(stderr_text, "NO_MESSAGES:")) {
        runner::fail("reply stderr should contain REPLIED or NO_MESSAGES, got: " + stderr_text);
    }
    tool_command(home.path()).arg("stop").arg("replier").run_ignoring_result();
    tool_command(home.path()).arg("stop").arg("target").run_ignoring_result();
}

// ---- Worker-perch filtering ---------------------------------------------------------------

std::string perch_record(std::string_view id, std::string_view state) {
    return R"({"vesk_id":")" + std::string(id) +
           R"(","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z",)" +
           R"("session_id":"test-session","state":")" + std::string(state) + R"("})";
}

// A registered perch as the tool keeps it: an empty inbox, a ready file and the perch record.
void write_perch(const fs::path& veskery, std::string_view id, std::string_view state,
                 std::source_location where = std::source_location::current()) {
    const fs::path perch = veskery / id;
    write_into_home([&] { create_directory_tree(perch / "inbox"); }, where);
    write_into_home([&] { write_file(perch / "ready", ""); }, where);
    write_into_home([&] { write_file(perch / "info.json", perch_record(id, state)); }, where);
}

void native_session_resume_skip_worker() {
    const IsolatedHome home = setup_home();
    const fs::path veskery = home.path() / ".kvr/veskery";
    write_into_home([&] { create_directory_tree(veskery); });
    write_perch(veskery, "testbird", "listener");
    write_perch(veskery, "testbird-w1", "working");
    const ToolOutput output = tool_command(home.path())
                                  .arg("session-resume")
                                  .stdin_bytes("")
                                  .run("failed to run vesk session-resume");
    const std::string stdout_text = output.stdout_text();
    expect_contains(stdout_text, "testbird",
                    "session-resume should include normal perch 'testbird', got: ");
    expect_lacks(stdout_text, "testbird-w1",
                 "session-resume should NOT include worker perch 'testbird-w1', got: ");
}

// ---- Polling receivers --------------------------------------------------------------------

void native_poll_and_deliver() {
    const IsolatedHome home = setup_home();
    Receiver receiver =
        start_receiver(receiver_command(home.path(), {"poll", "p2ptest", "--setup", "--once"}),
                       "failed to spawn poll");
    std::this_thread::sleep_for(500ms);
    const ToolOutput delivery = tool_command(home.path())
                                    .arg("deliver")
                                    .arg("p2ptest")
                                    .arg("sender")
                                    .stdin_bytes("hello via tcp\n")
                                    .run("deliver failed");
    expect_contains(delivery.stderr_text(), "SENT:p2ptest",
                    "deliver should confirm SENT:p2ptest, got: ");
    const ToolOutput received = wait_with_output(std::move(receiver), "failed to wait for poll");
    expect_contains(received.stdout_text(), "hello via tcp",
                    "poll should have received the message, got stdout: ");
}

void deferred_send_does_not_wake_idle_poll() {
    const IsolatedHome home = setup_home();
    Receiver receiver =
        start_receiver(receiver_command(home.path(), {"poll", "parent", "--setup", "--once"}),
                       "failed to spawn poll parent");
    std::optional<platform::PipeEnd> poll_stdout = receiver.child.take_stdout();
    if (!poll_stdout) {
        runner::fail("poll stdout missing");
    }
    const auto captured = std::make_shared<CapturedText>();
    // std::function needs a copyable body, so the reader's pipe end travels in a shared_ptr.
    const auto pipe = std::make_shared<platform::PipeEnd>(std::move(*poll_stdout));
    platform::Thread reader;
    try {
        reader = runner::spawn_thread("poll stdout reader", [pipe, captured] {
            collect_lines(*pipe, *captured);
            pipe->close();
            captured->finish();
        });
    } catch (const std::exception& error) {
        runner::fail_run("failed to spawn thread", error);
    }
    std::this_thread::sleep_for(500ms);

    const ToolOutput deferred = tool_command(home.path())
                                    .arg("send")
                                    .arg("parent")
                                    .arg("notifier")
                                    .arg("--deferred")
                                    .stdin_bytes("DEFERRED_NOTICE\n")
                                    .run("vesk send --deferred failed");
    runner::assert_eq(deferred.exit_code, 0,
                      "vesk send --deferred should exit 0; stderr: " + deferred.stderr_text());

    std::this_thread::sleep_for(1500ms);
    if (const auto status = try_wait(receiver)) {
        runner::fail("poll child exited early after deferred send (status: " +
                     exit_status_text(*status) + "); stdout captured: " + captured->snapshot());
    }
    const std::string quiet = captured->snapshot();
    trace_receiver_read(receiver, "stdout read while idle", quiet);
    if (contains(quiet, "DEFERRED_NOTICE")) {
        runner::fail(
            "deferred send must not wake idle poll, but stdout contained DEFERRED_NOTICE: " +
            quiet);
    }

    const ToolOutput normal = tool_command(home.path())
                                  .arg("send")
                                  .arg("parent")
                                  .arg("notifier")
                                  .stdin_bytes("REAL_MESSAGE\n")
                                  .run("vesk send failed");
    runner::assert_eq(normal.exit_code, 0,
                      "vesk send (normal) should exit 0; stderr: " + normal.stderr_text());

    const auto deadline = std::chrono::steady_clock::now() + 2s;
    bool exited = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto status = try_wait(receiver)) {
            if (*status != 0) {
                runner::fail("poll should exit successfully; got: " + exit_status_text(*status));
            }
            exited = true;
            break;
        }
        std::this_thread::sleep_for(100ms);
    }

    if (!exited) {
        // The only path that terminates a receiver; its results do not change the verdict.
        trace_receiver_read(receiver, "stdout read before it was killed", captured->snapshot());
        try {
            receiver.child.kill();
        } catch (const std::exception&) {
        }
        try {
            receiver.child.wait();
        } catch (const std::exception&) {
        }
        runner::fail("normal send did not wake poll within 2 s; captured stdout: " +
                     captured->snapshot());
    }

    // The reader ends at the end of the receiver's output, which whatever the receiver left
    // behind may hold open for as long as it likes; the wait is bounded like a tool run.
    const std::chrono::seconds timeout = tool_timeout();
    if (!captured->wait_finished(as_limit(timeout))) {
        runner::fail("receiver " + receiver.description +
                     " ended, but its standard output was still held open after " +
                     std::to_string(timeout.count()) + " s" + time_limit_help() +
                     "; captured stdout: " + captured->snapshot());
    }
    reader.join();
    const std::string woken = captured->snapshot();
    trace_receiver_read(receiver, "stdout read", woken);
    expect_contains(woken, "REAL_MESSAGE", "poll must deliver REAL_MESSAGE on normal send; got: ");
    expect_contains(woken, "DEFERRED_NOTICE",
                    "on wake, poll should drain all messages incl. deferred; got: ");
}

void native_spool_fallback() {
    const IsolatedHome home = setup_home();
    tool_command(home.path()).arg("setup").arg("spooltest").run("setup spooltest failed");
    const ToolOutput delivery = tool_command(home.path())
                                    .arg("deliver")
                                    .arg("spooltest")
                                    .arg("sender2")
                                    .stdin_bytes("spooled message\n")
                                    .run("deliver to spooltest failed");
    runner::assert_eq(delivery.exit_code, 0);
    Receiver receiver =
        start_receiver(receiver_command(home.path(), {"poll", "spooltest", "--once"}),
                       "failed to spawn poll for spool test");
    const ToolOutput received =
        wait_with_output(std::move(receiver), "failed to wait for poll spool");
    const std::string stdout_text = received.stdout_text();
    if (!contains(stdout_text, "spooled message") &&
        !contains(stdout_text, "__REPLY_TO__:sender2")) {
        runner::fail("poll should have received the spooled message, got stdout: " + stdout_text);
    }
}

// ---- Identity resolution ------------------------------------------------------------------

constexpr std::string_view k_resolution_error = "Could not determine your perch";

void native_deliver_without_from_arg_resolution_error() {
    const IsolatedHome home = setup_home();
    tool_command(home.path()).arg("setup").arg("targetid").run("setup failed");
    const ToolOutput output = tool_command(home.path())
                                  .arg("deliver")
                                  .arg("targetid")
                                  .env_remove("VESK_SESSION_ID")
                                  .stdin_bytes("test message\n")
                                  .run("deliver without from failed");
    runner::assert_eq(output.exit_code, 1,
                      "deliver without from should exit 1 when resolution fails");
    const std::string stderr_text = output.stderr_text();
    expect_contains(stderr_text, k_resolution_error,
                    "deliver without from stderr should contain resolution error, got: ");
    expect_contains(stderr_text, "vesk send", "error should contain command hint, got: ");
    tool_command(home.path()).arg("stop").arg("targetid").run_ignoring_result();
}

void native_deliver_with_both_args_backward_compat() {
    const IsolatedHome home = setup_home();
    tool_command(home.path()).arg("setup").arg("recvbc").run("setup failed");
    const ToolOutput output = tool_command(home.path())
                                  .arg("deliver")
                                  .arg("recvbc")
                                  .arg("frombc")
                                  .stdin_bytes("compat test\n")
                                  .run("deliver with both args failed");
    runner::assert_eq(output.exit_code, 0, "deliver with both args should exit 0");
    expect_contains(output.stderr_text(), "SENT:recvbc",
                    "deliver with both args should succeed, got: ");
    tool_command(home.path()).arg("stop").arg("recvbc").run_ignoring_result();
}

void native_reply_without_my_id_resolution_error() {
    const IsolatedHome home = setup_home();
    const ToolOutput output = tool_command(home.path())
                                  .arg("reply")
                                  .arg("sometarget")
                                  .env_remove("VESK_SESSION_ID")
                                  .stdin_bytes("reply body\n")
                                  .run("reply without my_id failed");
    runner::assert_eq(output.exit_code, 1,
                      "reply without my_id should exit 1 when resolution fails");
    expect_contains(output.stderr_text(), k_resolution_error,
                    "reply without my_id should show resolution error, got: ");
}

void native_send_without_from_resolution_error() {
    const IsolatedHome home = setup_home();
    const ToolOutput output = tool_command(home.path())
                                  .arg("send")
                                  .arg("sometarget")
                                  .env_remove("VESK_SESSION_ID")
                                  .stdin_bytes("send body\n")
                                  .run("send without from failed");
    runner::assert_eq(output.exit_code, 1, "send without from should exit 1 when resolution fails");
    expect_contains(output.stderr_text(), k_resolution_error,
                    "send without from should show resolution error, got: ");
}

void native_reboot_without_id_resolution_error() {
    const IsolatedHome home = setup_home();
    const ToolOutput output = tool_command(home.path())
                                  .arg("reboot")
                                  .env_remove("VESK_SESSION_ID")
                                  .run("reboot without id failed");
    runner::assert_eq(output.exit_code, 1, "reboot without id should exit 1 when resolution fails");
    expect_contains(output.stderr_text(), k_resolution_error,
                    "reboot without id should show resolution error, got: ");
}

// ---- Live mode ----------------------------------------------------------------------------

void native_live_commune_without_self_id_resolution_error() {
    const IsolatedHome home = setup_home();
    const ToolOutput output = tool_command(home.path())
                                  .arg("live")
                                  .arg("commune")
                                  .arg("hello")
                                  .env_remove("VESK_SESSION_ID")
                                  .stdin_bytes("world")
                                  .run("commune without self_id failed");
    const std::string stderr_text = output.stderr_text();
    constexpr std::string_view message =
        "commune without self_id should not produce an argument-parser usage error, got: ";
    expect_lacks(stderr_text, "Usage:", message);
    expect_lacks(stderr_text, "usage:", message);
}

void native_live_commune_with_explicit_id() {
    const IsolatedHome home = setup_home();
    tool_command(home.path()).arg("setup").arg("communer").run("setup failed");
    const ToolOutput output = tool_command(home.path())
                                  .arg("live")
                                  .arg("commune")
                                  .arg("communer")
                                  .env_remove("VESK_SESSION_ID")
                                  .stdin_bytes("my commune message")
                                  .run("commune with explicit id failed");
    expect_lacks(output.stderr_text(),
                 "Usage:", "commune with explicit id should not produce usage error, got: ");
    tool_command(home.path()).arg("stop").arg("communer").run_ignoring_result();
}

void native_live_psyche_download_without_self_id_resolution_error() {
    const IsolatedHome home = setup_home();
    const ToolOutput output = tool_command(home.path())
                                  .arg("live")
                                  .arg("psyche-download")
                                  .env_remove("VESK_SESSION_ID")
                                  .run("psyche-download without self_id failed");
    runner::assert_eq(output.exit_code, 1,
                      "psyche-download without self_id should exit 1 when resolution fails");
    const std::string stderr_text = output.stderr_text();
    expect_contains(stderr_text, k_resolution_error,
                    "psyche-download without self_id should show resolution error, got: ");
    expect_lacks(stderr_text, "Usage:",
                 "psyche-download without self_id should not show an argument-parser usage "
                 "error, got: ");
}

void native_live_signoff_with_true_as_first_arg() {
    const IsolatedHome home = setup_home();
    const ToolOutput output = tool_command(home.path())
                                  .arg("live")
                                  .arg("signoff")
                                  .arg("true")
                                  .env_remove("VESK_SESSION_ID")
                                  .run("signoff true failed");
    runner::assert_eq(output.exit_code, 1, "signoff true should exit 1 when resolution fails");
    const std::string stderr_text = output.stderr_text();
    expect_contains(stderr_text, k_resolution_error,
                    "signoff true should attempt resolution and show error, got: ");
    expect_lacks(stderr_text,
                 "Usage:", "signoff true should not show an argument-parser usage error, got: ");
}

// Whether a case's check finds something at `path`: anything the tool left that cannot be looked
// at (a link loop, an unreadable directory) counts as not existing, so that the check itself
// fails, at its own line, rather than an error from the platform layer. It stands after the
// cases so that their lines, which the catalogue and the failure reports name, stay as they are.
bool path_exists(const fs::path& path) {
    try {
        return platform::path_exists(path);
    } catch (const platform::PathError&) {
        return false;
    }
}

// ---- Ending everything on the way out -----------------------------------------------------

// Receivers that failing cases released, left running while the run went on, end with it, and
// then the homes they held go.
void end_released_tools() {
    try {
        platform::end_released_children();
    } catch (const std::system_error& error) {
        std::fputs(("warning: could not end a tool: " + platform::describe(error) + "\n").c_str(),
                   stderr);
    }
    LiveResources::instance().remove_left_behind();
}

void end_everything() {
    LiveResources::instance().end_everything();
    end_released_tools();
}

// The report of the run stops where the interrupt found it and is completed once everything has
// ended, so that no case that an ended tool failed is reported.
void end_on_interrupt(std::string_view request) {
    runner::report_interrupt(request, &end_everything,
                             "the tools were ended and the homes of unfinished tests removed");
}

}  // namespace
