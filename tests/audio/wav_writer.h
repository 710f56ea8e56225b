#pragma once
// A 16-bit PCM WAV file from float samples, for tests and benchmarks that need a real file to open.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace lirevo {

// interleaved: channels samples per frame, -1 .. 1 (clipped).
inline void writeWav16(const std::string& path, int rate, int channels,
                       const std::vector<float>& interleaved) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(interleaved.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (float s : interleaved) {
        const float clipped = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(clipped * 32767.0f))));
    }
}

}  // namespace lirevo
