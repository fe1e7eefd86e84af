/*
 * Builds the texts of failed checks and throws them as Failure with the location it was handed, so
 * a report points at the check's caller. fail_run and fail_unexpected both word their exception
 * through describe_error and differ only in the prefix.
 */
#include "runner/assert.h"

#include <system_error>

#include "platform/os_error.h"

namespace runner {

void fail(std::string message, std::source_location where) {
    throw Failure{std::move(message), where};
}

std::string equality_message(std::string_view left, std::string_view right,
                             std::string_view message) {
    std::string text = "assertion `left == right` failed";
    if (!message.empty()) {
        text += ": ";
        text += message;
    }
    text += "\n  left: ";
    text += left;
    text += "\n right: ";
    text += right;
    return text;
}

std::string describe_error(const std::exception& error) {
    // The cast also matches derived classes such as std::filesystem::filesystem_error, so their
    // own what() is not used.
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        return platform::describe(*system);
    }
    return error.what();
}

void fail_run(std::string_view message, const std::exception& error, std::source_location where) {
    throw Failure{std::string(message) + ": " + describe_error(error), where};
}

void fail_unexpected(const std::exception& error, std::source_location where) {
    throw Failure{"unexpected error result: " + describe_error(error), where};
}

}  // namespace runner
