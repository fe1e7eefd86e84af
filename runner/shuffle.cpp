/*
 * Hashes byte strings with SipHash-1-3 and uses the hash to shuffle tests repeatably.
 * shuffle_tests first hashes the selection, then derives a new state from the previous one and
 * that hash for each position, so the same seed and selection give the same order on any platform.
 */
#include "runner/shuffle.h"

#include <bit>
#include <utility>

namespace runner {
namespace {

struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575ULL;
    std::uint64_t v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL;
    std::uint64_t v3 = 0x7465646279746573ULL;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    // One round per block is the 1 in SipHash-1-3; the three rounds at the end of sip_hash_13 are
    // the 3.
    void compress(std::uint64_t block) {
        v3 ^= block;
        round();
        v0 ^= block;
    }
};

// Takes at most 8 bytes, as a ninth would shift by 64; an empty view gives 0.
std::uint64_t load_le(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        value |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    }
    return value;
}

}  // namespace

std::uint64_t sip_hash_13(std::string_view bytes) {
    SipState state;
    const std::size_t whole = bytes.size() - bytes.size() % 8;
    for (std::size_t at = 0; at < whole; at += 8) {
        state.compress(load_le(bytes.substr(at, 8)));
    }
    // Holds the 0 to 7 leftover bytes, with the length modulo 256 in the top byte. For 10 bytes,
    // two are left over and the top byte is 10.
    state.compress(load_le(bytes.substr(whole)) | (std::uint64_t{bytes.size() & 0xff} << 56));
    state.v2 ^= 0xff;
    state.round();
    state.round();
    state.round();
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

HashInput& HashInput::add(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        bytes_.push_back(static_cast<char>(value >> (8 * i)));
    }
    return *this;
}

HashInput& HashInput::add(std::string_view bytes) {
    bytes_.append(bytes);
    return *this;
}

HashInput& HashInput::add_byte(unsigned char byte) {
    bytes_.push_back(static_cast<char>(byte));
    return *this;
}

std::uint64_t shuffle_extra(const std::vector<TestDescriptor>& tests) {
    HashInput input;
    input.add(std::uint64_t{tests.size()});
    for (const TestDescriptor& test : tests) {
        input.add(std::uint64_t{2}).add(test.name).add_byte(0xff).add(std::uint64_t{0});
    }
    return input.hash();
}

void shuffle_tests(std::vector<TestDescriptor>& tests, std::uint64_t seed) {
    // Taken before the first swap, because it depends on the current order.
    const std::uint64_t extra = shuffle_extra(tests);
    std::uint64_t state = seed;
    const std::size_t count = tests.size();
    for (std::size_t i = 0; i < count; ++i) {
        state = HashInput{}.add(state).add(extra).hash();
        // The divisor is at least 1, and j lies between i and count - 1: with 5 tests, step 3
        // picks 3 or 4.
        const std::size_t j = i + static_cast<std::size_t>(state % (count - i));
        std::swap(tests[i], tests[j]);
    }
}

}  // namespace runner
