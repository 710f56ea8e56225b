#pragma once
// Helpers shared by the fuzz targets. fuzzCheck states a promise a parser's header makes about its
// result (well-formed UTF-8, a size cap, an order); a broken promise aborts, so libFuzzer keeps the
// input as it keeps a crash, and the replay test fails on it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace lirevo::fuzz {

inline void fuzzCheck(bool ok, const char* promise) {
    if (ok) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at '\n' (every piece kept, empty ones too), for targets that take a list of strings.
inline std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        const std::size_t nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos) return lines;
        text.remove_prefix(nl + 1);
    }
}

}  // namespace lirevo::fuzz
