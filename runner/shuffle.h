// The seeded order of a shuffled run, reproducible from the seed and the selection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runner/test_descriptor.h"

namespace runner {

// SipHash-1-3 with both keys zero.
std::uint64_t sip_hash_13(std::string_view bytes);

// Collects the bytes that one hash is taken over; integers go in as 8 little-endian bytes.
class HashInput {
  public:
    HashInput& add(std::uint64_t value);
    HashInput& add(std::string_view bytes);
    HashInput& add_byte(unsigned char byte);
    std::uint64_t hash() const { return sip_hash_13(bytes_); }

  private:
    std::string bytes_;
};

// The hash that ties the order to the selection: its size and every name in current order.
std::uint64_t shuffle_extra(const std::vector<TestDescriptor>& tests);

// Reorders `tests` by `seed`: step i swaps position i with a later one chosen by the hash.
void shuffle_tests(std::vector<TestDescriptor>& tests, std::uint64_t seed);

}  // namespace runner
