// How run control knows one test case: its name, flags, source position and entry.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "runner/failure.h"

namespace runner {

enum class TestType { unit, integration, documentation, unknown };

struct ShouldPanic {
    enum class Kind { no, yes, yes_with_message };
    Kind kind = Kind::no;
    std::string expected;  // only for yes_with_message
};

class Bencher;  // the benchmark state handed to a benchmark entry (runner/bencher.h)

// A test's entry. Static entries are plain functions; dynamic ones are closures, which the
// static entry operation refuses.
struct TestFn {
    enum class Kind { static_test, static_bench, dynamic_test, dynamic_bench };
    Kind kind = Kind::static_test;
    void (*static_test)() = nullptr;
    void (*static_bench)(Bencher&) = nullptr;
    std::function<void()> dynamic_test;
    std::function<void(Bencher&)> dynamic_bench;

    static TestFn test(void (*entry)()) { return TestFn{Kind::static_test, entry, {}, {}, {}}; }
    static TestFn bench(void (*entry)(Bencher&)) {
        return TestFn{Kind::static_bench, nullptr, entry, {}, {}};
    }
    bool is_bench() const { return kind == Kind::static_bench || kind == Kind::dynamic_bench; }
};

struct TestDescriptor {
    std::string name;
    bool ignore = false;
    std::optional<std::string> ignore_message;
    std::string source_file;
    std::uint32_t start_line = 0;
    std::uint32_t start_col = 0;
    std::uint32_t end_line = 0;
    std::uint32_t end_col = 0;
    ShouldPanic should_panic;
    bool compile_fail = false;
    bool no_run = false;
    TestType test_type = TestType::unknown;
    TestFn entry;
};

// The message of a body that ended normally with a non-zero termination value.
std::string termination_failure_message(int status);

// The entry that run control calls for a body: it calls the body and turns its termination
// value into the outcome. A body returning void or 0 passes; a non-zero int fails with
// termination_failure_message. A Failure raised by the body passes through unchanged.
template <auto Body>
void test_entry() {
    if constexpr (std::is_void_v<decltype(Body())>) {
        Body();
    } else {
        const int status = static_cast<int>(Body());
        if (status != 0) {
            throw Failure{termination_failure_message(status), std::source_location::current()};
        }
    }
}

}  // namespace runner
