/*
 * Turns the exception being handled into a RaisedFailure and writes it out as a failure report.
 * describe_current_exception sorts the exception by type and fills either the text or the type
 * name; report_message picks between the two, and report_failure adds the current thread's name
 * and number before printing. debug_quote stands apart and only builds strings.
 */
#include "runner/raised_failure.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <system_error>
#include <typeinfo>

#include "platform/thread.h"
#include "runner/capture.h"
#include "runner/failure.h"
#include "runner/panic.h"

namespace runner {
namespace {

std::string demangle(const char* mangled) {
    int status = 0;
    // __cxa_demangle returns memory from malloc, hence free as the deleter. If it fails, the
    // mangled name is used instead.
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

std::string current_exception_type_name() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type == nullptr ? std::string("<unknown>") : demangle(type->name());
}

}  // namespace

std::string RaisedFailure::report_message() const {
    // An empty text still counts as text, so an exception whose what() is empty gives an empty
    // message line, not its type name.
    if (text) {
        return *text;
    }
    return "a value of type `" + type_name + "` was thrown";
}

RaisedFailure describe_current_exception(std::string_view fallback_file,
                                         std::uint32_t fallback_line,
                                         std::uint32_t fallback_column) {
    RaisedFailure raised;
    raised.file = fallback_file;
    raised.line = fallback_line;
    raised.column = fallback_column;
    try {
        // The bare throw raises the exception already being handled so that the handlers can sort
        // it; with none in progress it would call std::terminate.
        throw;
    } catch (const Failure& failure) {
        raised.text = failure.message;
        raised.file = failure.where.file_name();
        raised.line = failure.where.line();
        raised.column = failure.where.column();
        raised.backtrace = failure.backtrace;
    } catch (const std::exception& error) {
        // what() may break its promise of a text; then the type is all there is to say.
        if (const char* what = error.what(); what != nullptr) {
            raised.text = what;
        } else {
            raised.type_name = current_exception_type_name();
        }
    } catch (...) {
        raised.type_name = current_exception_type_name();
    }
    return raised;
}

void report_failure(const RaisedFailure& failure) {
    const std::string name = platform::current_thread_name().value_or("<unnamed>");
    const std::string report =
        failure_report(name, platform::current_thread_number(), failure.file, failure.line,
                       failure.column, failure.report_message(), failure.backtrace);
    // Only the write is guarded: running out of memory while building the report above still
    // reaches the caller.
    try {
        eprint(report);
    } catch (const std::system_error&) {
        // Standard error is gone; the outcome still reaches run control through the channel.
    }
}

std::string debug_quote(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            case '\0':
                quoted += "\\0";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u{%x}",
                                  static_cast<unsigned>(static_cast<unsigned char>(c)));
                    quoted += escaped;
                } else {
                    quoted += c;
                }
        }
    }
    quoted += "\"";
    return quoted;
}

}  // namespace runner
