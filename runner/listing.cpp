/*
 * Lists the test cases that the run options select: each goes to the formatter between a start and
 * a finish event, and also to the log file if one is set.
 */
#include "runner/listing.h"

#include <memory>
#include <string>

#include "runner/log_file.h"
#include "runner/selection.h"

namespace runner {

void list_tests(const RunOptions& options, std::vector<TestDescriptor> tests,
                format::ListFormatter& formatter) {
    std::unique_ptr<LogFile> log;
    if (options.logfile) {
        log = std::make_unique<LogFile>(*options.logfile);
    }
    formatter.write_discovery_start();
    std::size_t test_count = 0;
    std::size_t bench_count = 0;
    std::size_t ignored_count = 0;
    for (const TestDescriptor& desc : select_tests(options, std::move(tests))) {
        const bool bench = desc.entry.is_bench();
        ++(bench ? bench_count : test_count);
        // An ignored case is counted under its kind as well, so the ignored count overlaps the
        // other two and must not be added to them.
        if (desc.ignore) {
            ++ignored_count;
        }
        const std::string kind = bench ? "benchmark" : "test";
        formatter.write_test_discovered(desc, kind);
        if (log) {
            log->write(kind + " " + desc.name + "\n");
        }
    }
    formatter.write_discovery_finish(test_count, bench_count, ignored_count);
}

}  // namespace runner
