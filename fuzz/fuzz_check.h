// What the fuzz targets share: a property that must hold, and the input cut into pieces.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// A broken property prints which one and aborts: libFuzzer keeps the input as a crash, the
// replay driver fails its test.
inline void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}

// `input` cut at every `separator`; n separators give n + 1 pieces.
inline std::vector<std::string> split(std::string_view input, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = input.find(separator, start);
        pieces.emplace_back(input.substr(start, end - start));
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

}  // namespace fuzz
