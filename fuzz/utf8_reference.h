// A UTF-8 decoder written from the definition of well-formed sequences by their code points,
// to check the production decoder against.
#pragma once

#include <string>
#include <string_view>

namespace fuzz {

// `bytes` with each maximal subpart of an ill-formed sequence replaced by one U+FFFD: the
// longest run of bytes at that place that some well-formed sequence begins with, or else the
// single byte there.
std::string reference_utf8_decode(std::string_view bytes);

}  // namespace fuzz
