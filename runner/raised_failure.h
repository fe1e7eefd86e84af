// What a test body raised, as run control reports and classifies it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/backtrace.h"

namespace runner {

struct RaisedFailure {
    std::optional<std::string> text;  // the payload when it is text
    std::string type_name;            // the payload's type, for payloads that are not text
    std::string file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    platform::StackTrace backtrace;  // recorded by a runner::Failure only

    // The message line of the failure report.
    std::string report_message() const;
};

// Describes the exception being handled; call only inside a catch block. A runner::Failure
// keeps its message and location. Any other exception has no location of its own, so it is
// reported at `fallback_file:line:column` (for a test body, where the test case is defined);
// a std::exception counts as text (its what()), anything else by its type name.
RaisedFailure describe_current_exception(std::string_view fallback_file,
                                         std::uint32_t fallback_line,
                                         std::uint32_t fallback_column);

// Writes the calling thread's failure report of `failure` into its capture, or to standard
// error when it has none.
void report_failure(const RaisedFailure& failure);

// `text` in double quotes with backslash escapes, as should-panic messages quote texts.
std::string debug_quote(std::string_view text);

}  // namespace runner
