/*
 * Checks the listing from end to end with a recording formatter and a real log file in the
 * temporary directory.
 */
#include "runner/listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "runner/testing/recording_formatter.h"

namespace runner {
namespace {

using testing::make_test;
using Events = std::vector<std::string>;

void listed_bench(Bencher&) {}

// Listing selects like a run, counts tests, benchmarks and ignored ones, and logs each name.
TEST(Listing, ReportsSelectedCasesAndLogsThem) {
    std::vector<TestDescriptor> tests{make_test("alpha"), make_test("beta"), make_test("gamma"),
                                      make_test("skipped")};
    tests[1].entry = TestFn::bench(listed_bench);
    tests[2].ignore = true;
    RunOptions options;
    options.skip = {"skip"};
    // The random number keeps test processes that run at the same time from sharing a log file.
    options.logfile = std::filesystem::temp_directory_path() /
                      ("runner-list-" + std::to_string(std::random_device{}()) + ".txt");
    testing::RecordingFormatter formatter;
    list_tests(options, tests, formatter);
    // Alpha and gamma make 2 tests, beta 1 benchmark; gamma is also the 1 ignored case.
    EXPECT_EQ(formatter.events,
              (Events{"discovery start", "discovered alpha test", "discovered beta benchmark",
                      "discovered gamma test", "discovery finish 2 1 1"}));
    std::ifstream file(*options.logfile);
    std::ostringstream log;
    log << file.rdbuf();
    EXPECT_EQ(log.str(), "test alpha\nbenchmark beta\ntest gamma\n");
    // Reached even when a check above fails, since EXPECT_EQ does not end the test.
    std::filesystem::remove(*options.logfile);
}

}  // namespace
}  // namespace runner
