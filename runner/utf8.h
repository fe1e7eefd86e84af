// UTF-8 decoding with replacement, as every report and check reads captured bytes.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// `bytes` as valid UTF-8: each maximal invalid subsequence becomes U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Whether `bytes` is valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace runner
