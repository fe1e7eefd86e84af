// POSIX (the system's messages are part of the expected texts): the run failure and the generic
// failure describe an error with the explanation it was thrown with, and an error thrown without
// one reads as its code alone.
#include "runner/assert.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/os_error.h"
#include "platform/process.h"

namespace runner {
namespace {

// Turns the throw back into a text to compare. Only a Failure is caught here, so an exception of
// another type would escape and fail the test.
std::string run_failure(const std::exception& error) {
    try {
        fail_run("deliver failed", error);
    } catch (const Failure& failure) {
        return failure.message;
    }
    // fail_run is [[noreturn]], so control does not get here; the text matches none of the
    // expected values.
    return "(no failure)";
}

TEST(FailureForms, RunFailureKeepsTheExplanationOfTheError) {
    // The explanation must come first and the system's message for the code after it. 110 is the
    // value of ETIMEDOUT on Linux.
    const std::system_error keeper_silent(
        ETIMEDOUT, platform::os_category(),
        "the sandbox's keeper process did not answer within 10 s");
    // Uses the generic category where the error above uses the platform's own; both must end in
    // the same "(os error N)" form.
    const std::system_error claim_refused(
        ECHILD, std::generic_category(),
        "the sandbox's keeper process reported a process that is not a new child of this one");
    // A WaitError is built from another system_error, so its explanation could easily be repeated
    // on the way through; the expected text has it once.
    const platform::WaitError wait_failed(
        std::system_error(EIO, platform::os_category(), "polling the tool's output"));
    // The library words what() its own way, with the paths in it. The expected text therefore has
    // neither the explanation nor the path, only the message of the code and its number, 2.
    const std::filesystem::filesystem_error runtime_error(
        "cannot create directory", "/nonexistent/.tmpAbC123",
        std::make_error_code(std::errc::no_such_file_or_directory));
    // Each case holds a function, not a finished text, so its failure is raised and caught inside
    // the loop below. The lambdas capture the errors above by reference, which works because those
    // outlive the table.
    const struct {
        const char* what;
        std::function<std::string()> message;
        std::string expected;
    } cases[] = {
        {"an OS error without explanation", [] { return run_failure(platform::os_error(ENOENT)); },
         "deliver failed: No such file or directory (os error 2)"},
        {"a standard error code without explanation",
         [] { return run_failure(std::system_error(EPIPE, std::generic_category())); },
         "deliver failed: Broken pipe (os error 32)"},
        {"an OS error with an explanation", [&] { return run_failure(keeper_silent); },
         "deliver failed: the sandbox's keeper process did not answer within 10 s: "
         "Connection timed out (os error 110)"},
        {"a standard error code with an explanation", [&] { return run_failure(claim_refused); },
         "deliver failed: the sandbox's keeper process reported a process that is not a new "
         "child of this one: No child processes (os error 10)"},
        {"a failed wait, which carries its cause's explanation once",
         [&] { return run_failure(wait_failed); },
         "deliver failed: polling the tool's output: Input/output error (os error 5)"},
        {"the runtime's file-system error, worded in a form of its own",
         [&] { return run_failure(runtime_error); },
         "deliver failed: No such file or directory (os error 2)"},
        {"an error that is not a system error",
         [] { return run_failure(std::runtime_error("too many temporary files exist")); },
         "deliver failed: too many temporary files exist"},
        {"the generic form",
         [&] {
             // run_failure covers fail_run alone, so the generic form needs its own catch. It
             // reuses keeper_silent to show that only the prefix differs between the two forms.
             try {
                 fail_unexpected(keeper_silent);
             } catch (const Failure& failure) {
                 return failure.message;
             }
             return std::string("(no failure)");
         },
         "unexpected error result: the sandbox's keeper process did not answer within 10 s: "
         "Connection timed out (os error 110)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message(), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace runner
