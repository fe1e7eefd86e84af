/*
 * Compares the hash and the shuffled orders with vectors read from a text file. Each test reads
 * the file anew through read_vectors and first asserts that it got entries, so an unreadable file
 * cannot pass as an empty loop.
 */
#include "runner/shuffle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "runner/testing/recording_formatter.h"

namespace runner {
namespace {

// The published vectors: hash inputs with their values, and whole orders per seed.
struct Vectors {
    struct Hash {
        std::string bytes;
        std::uint64_t value;
    };
    struct Order {
        std::uint64_t seed;
        std::uint64_t extra;
        std::vector<std::string> names;
    };
    std::vector<Hash> hashes;
    std::vector<Order> orders;
};

// A lone "-" stands for empty input, which could not be written as a word otherwise. "0aff" gives
// the two bytes 0x0a and 0xff; an odd last digit is left out.
std::string from_hex(const std::string& hex) {
    std::string bytes;
    if (hex == "-")
        return bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

Vectors read_vectors() {
    std::ifstream file(RUNNER_TESTDATA_DIR "/shuffle-vectors.txt");
    EXPECT_TRUE(file) << "cannot open the shuffle vectors";
    Vectors vectors;
    std::string line;
    // The first word decides what a line is: "H" for a hash, "seed" for the start of an order, and
    // anything else that is neither blank nor a "#" comment for a test name.
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "H") {
            std::string hex, arrow, value;
            words >> hex >> arrow >> value;
            vectors.hashes.push_back({from_hex(hex), std::stoull(value, nullptr, 16)});
        } else if (first == "seed") {
            std::string seed, word, extra;
            words >> seed >> word >> extra;
            vectors.orders.push_back({std::stoull(seed), std::stoull(extra, nullptr, 16), {}});
        } else if (!first.empty() && first[0] != '#') {
            // A name belongs to the latest seed line, so one has to come before the first name;
            // back() needs a non-empty vector.
            vectors.orders.back().names.push_back(first);
        }
    }
    return vectors;
}

std::vector<TestDescriptor> tests_named(std::vector<std::string> names) {
    std::vector<TestDescriptor> tests;
    for (std::string& name : names)
        tests.push_back(testing::make_test(std::move(name)));
    return tests;
}

std::vector<std::string> names_of(const std::vector<TestDescriptor>& tests) {
    std::vector<std::string> names;
    for (const TestDescriptor& test : tests)
        names.push_back(test.name);
    return names;
}

TEST(Shuffle, HashMatchesVectors) {
    const Vectors vectors = read_vectors();
    ASSERT_FALSE(vectors.hashes.empty());
    for (const Vectors::Hash& hash : vectors.hashes) {
        EXPECT_EQ(sip_hash_13(hash.bytes), hash.value) << hash.bytes.size() << " bytes";
    }
}

// Each order is the shuffle of its selection in stored (byte) order; the selection is the
// sorted set of the names the vector lists.
TEST(Shuffle, OrdersMatchVectors) {
    const Vectors vectors = read_vectors();
    ASSERT_FALSE(vectors.orders.empty());
    for (const Vectors::Order& order : vectors.orders) {
        std::vector<std::string> stored = order.names;
        // std::string compares chars as unsigned values, which gives byte order whatever the
        // locale.
        std::sort(stored.begin(), stored.end());
        std::vector<TestDescriptor> tests = tests_named(stored);
        // Checked before the shuffle, since the value depends on the order of the names.
        EXPECT_EQ(shuffle_extra(tests), order.extra) << "seed " << order.seed;
        shuffle_tests(tests, order.seed);
        EXPECT_EQ(names_of(tests), order.names) << "seed " << order.seed;
    }
}

// With no tests the loop does not run, so there is no modulo by zero; a single test can be swapped
// only with itself.
TEST(Shuffle, EmptyAndSingleSelectionsStay) {
    std::vector<TestDescriptor> none;
    shuffle_tests(none, 7);
    EXPECT_TRUE(none.empty());
    std::vector<TestDescriptor> one = tests_named({"only"});
    shuffle_tests(one, 7);
    EXPECT_EQ(names_of(one), std::vector<std::string>{"only"});
}

}  // namespace
}  // namespace runner
