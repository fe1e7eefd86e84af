// libFuzzer target: any bytes through the UTF-8 decoder, compared with a reference decoder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/utf8_reference.h"
#include "runner/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string reference = fuzz::reference_utf8_decode(bytes);
    fuzz::require(runner::decode_utf8_lossy(bytes) == reference,
                  "decoding replaces each maximal invalid subpart by one U+FFFD");
    // Input that already holds U+FFFD still counts as valid, since its bytes are copied as they
    // are; a lone 0xFF grows to three bytes and so differs.
    fuzz::require(runner::is_valid_utf8(bytes) == (reference == bytes),
                  "bytes are valid exactly when decoding leaves them unchanged");
    // Gives the validator repaired text too, even when the input was ill-formed.
    fuzz::require(runner::is_valid_utf8(reference), "decoded text is valid");
    return 0;
}
