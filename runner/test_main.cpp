/*
 * Runs the program from its arguments to its exit status. It prepares the process and its streams,
 * checks the catalogue, reads the options, and then shows help, lists the tests or runs them
 * through the formatter that the options select. Success returns to the caller; a failed run, bad
 * options and output errors exit with 101, while broken preconditions and malformed environment
 * variables go to stop_run_control.
 */
#include "runner/test_main.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <variant>

#include "platform/broken_pipe.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/os_error.h"
#include "platform/standard_streams.h"
#include "runner/capture.h"
#include "runner/case_exit.h"
#include "runner/color_choice.h"
#include "runner/console_run.h"
#include "runner/console_write.h"
#include "runner/format/formatter.h"
#include "runner/format/json_formatter.h"
#include "runner/format/junit_formatter.h"
#include "runner/format/output.h"
#include "runner/format/pretty_formatter.h"
#include "runner/format/terse_formatter.h"
#include "runner/listing.h"
#include "runner/options.h"
#include "runner/panic.h"

namespace runner {
namespace {

// The inner block releases the console lock before std::exit, which does not unwind this frame;
// otherwise exit handlers would run with the mutex still held.
[[noreturn]] void exit_with_error(const std::string& message) {
    {
        const std::lock_guard lock(console_mutex());
        // The status says what went wrong even when standard error is gone.
        static_cast<void>(write_stream_locked(stderr, "error: " + message + "\n"));
    }
    std::exit(101);
}

std::string output_error_message(const std::system_error& error) {
    return "io error when listing tests: " + platform::describe(error);
}

// Dynamic entries are refused before the options are read, so such a catalogue stops even a
// request for help or a listing.
void check_catalogue(const std::vector<TestDescriptor>& tests) {
    for (const TestDescriptor& desc : tests) {
        if (desc.entry.kind != TestFn::Kind::static_test &&
            desc.entry.kind != TestFn::Kind::static_bench) {
            stop_run_control(
                "non-static tests were passed to runner::test_main, which accepts only plain "
                "functions as entries");
        }
    }
}

std::unique_ptr<format::Formatter> make_run_formatter(const RunOptions& options,
                                                      format::Output& out, bool color,
                                                      bool multithreaded) {
    const format::ReportOptions report{color, multithreaded, options.show_output,
                                       options.time_options};
    switch (options.format) {
        case OutputFormat::pretty:
            return std::make_unique<format::PrettyFormatter>(out, report);
        case OutputFormat::terse:
            return std::make_unique<format::TerseFormatter>(out, report);
        case OutputFormat::json:
            return std::make_unique<format::JsonFormatter>(out, report);
        case OutputFormat::junit:
            return std::make_unique<format::JunitFormatter>(out, report);
    }
    // Each format returns above; this is left only for a value outside the enumeration.
    return nullptr;
}

// JUnit has no listing of its own; it lists the pretty way. Listings have no colour.
std::unique_ptr<format::ListFormatter> make_list_formatter(const RunOptions& options,
                                                           format::Output& out) {
    switch (options.format) {
        case OutputFormat::pretty:
        case OutputFormat::junit:
            return std::make_unique<format::PrettyFormatter>(out, format::ReportOptions{});
        case OutputFormat::terse:
            return std::make_unique<format::TerseFormatter>(out, format::ReportOptions{});
        case OutputFormat::json:
            return std::make_unique<format::JsonFormatter>(out, format::ReportOptions{});
    }
    return nullptr;
}

// Hands on the place recorded in the error, so the report points there and not at this helper. It
// can be [[noreturn]] only because stop_run_control does not come back.
[[noreturn]] void stop_with(const EnvironmentError& error) {
    stop_run_control(error.message, error.where);
}

// Returns whether the run succeeded. The hooks and the exit guard are installed before any test
// can start, and the settings are checked before the output is created.
bool run(const RunOptions& options, std::vector<TestDescriptor> tests,
         const std::function<void()>& check_settings) {
    // With nocapture the hooks are left out, so what tests print is not intercepted.
    if (!options.nocapture) {
        install_capture_hooks();
    }
    guard_exits_from_test_cases();
    ConsoleRunSettings settings;
    // Evaluated before anything is written, so a malformed variable stops an empty screen.
    const auto workers = worker_count(options, platform::get_env("NATIVE_VESK_TEST_THREADS"));
    if (const auto* error = std::get_if<EnvironmentError>(&workers)) {
        stop_with(*error);
    }
    settings.workers = std::get<std::size_t>(workers);
    // The callback is optional; calling an empty std::function would throw.
    if (check_settings) {
        check_settings();
    }
    const bool color = wants_color(options.color, options.nocapture, platform::stdout_is_terminal(),
                                   platform::get_env("NO_COLOR"));
    // The formatter writes through this object, so it is declared first and therefore destroyed
    // last.
    const std::unique_ptr<format::Output> out = format::make_stdout_output(color);
    // The formatter is told that tests run in parallel from two workers up; one worker counts as
    // sequential.
    const std::unique_ptr<format::Formatter> formatter =
        make_run_formatter(options, *out, color, settings.workers > 1);
    return run_on_console(options, std::move(tests), *formatter, settings);
}

}  // namespace

void test_main(std::span<const std::string> args, std::vector<TestDescriptor> tests,
               const std::function<void()>& check_settings) {
    // Comes first so that no file opened later can be given the number of a closed standard stream
    // and receive the program's output.
    platform::open_closed_standard_streams();
    try {
        platform::forget_empty_temporary_directory();
    } catch (const std::system_error& error) {
        stop_run_control("cannot remove an empty TMPDIR: " + platform::describe(error));
    }
    platform::ignore_broken_pipe_signal();
    platform::use_binary_standard_streams();
    check_catalogue(tests);
    OptionsResult read;
    try {
        // Reading the options can itself fail on output or input, hence the handler; results that
        // are not options come back as alternatives of the variant and are dealt with one by one
        // below.
        read = read_options(args);
    } catch (const std::system_error& error) {
        exit_with_error(output_error_message(error));
    }
    // Help is a success: returning leaves the exit status to the caller.
    if (std::holds_alternative<HelpShown>(read)) {
        return;
    }
    if (const auto* error = std::get_if<OptionsError>(&read)) {
        exit_with_error(error->message);
    }
    if (const auto* error = std::get_if<EnvironmentError>(&read)) {
        stop_with(*error);
    }
    const RunOptions& options = std::get<RunOptions>(read);
    try {
        // Listing leaves before run(), so the capture hooks, the worker count and check_settings
        // play no part in it, and a malformed thread variable is not reported from there.
        if (options.list) {
            const std::unique_ptr<format::Output> out = format::make_stdout_output(false);
            // The formatter is a temporary that lives until the call ends, while the output it
            // refers to lasts for the whole block.
            list_tests(options, std::move(tests), *make_list_formatter(options, *out));
            return;
        }
        // Only a failed run exits here; after a successful one the function returns normally.
        if (!run(options, std::move(tests), check_settings)) {
            std::exit(101);
        }
    } catch (const format::OutputError& error) {
        exit_with_error(output_error_message(error));
    }
}

}  // namespace runner
