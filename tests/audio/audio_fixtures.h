#pragma once
// Test fixtures made at test time: a private temp folder, files written with the ffmpeg tool or byte
// by byte (MIDI, MOD, DSF), and a dominant-frequency finder for checking decoded tones.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/decode_source.h"

namespace lirevo::audio::test {

// A folder removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lirevo-audio-XXXXXX").string();
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

// Runs /usr/bin/ffmpeg quietly with the given arguments (paths must not contain single quotes).
inline bool runFfmpeg(const std::string& args) {
    const std::string command =
        "/usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " </dev/null";
    return std::system(command.c_str()) == 0;
}

// A sine tone of `seconds` at `hz`, stereo, encoded with `codecArgs` into `out`.
inline bool makeTone(const std::string& out, double hz, double seconds, int rate,
                     const std::string& codecArgs) {
    return runFfmpeg("-f lavfi -i 'sine=frequency=" + std::to_string(hz) +
                     ":duration=" + std::to_string(seconds) + ":sample_rate=" + std::to_string(rate) +
                     "' -af volume=4 -ac 2 " + codecArgs + " '" + out + "'");
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads the whole source, interleaved.
inline std::vector<float> decodeAll(DecodeSource& source, std::size_t chunkFrames = 4096) {
    const auto channels = static_cast<std::size_t>(source.info().channels);
    std::vector<float> all;
    std::vector<float> chunk(chunkFrames * channels);
    for (;;) {
        const std::size_t n = source.read(chunk.data(), chunkFrames);
        if (n == 0) break;
        all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n * channels));
    }
    return all;
}

inline double goertzelPower(const float* x, std::size_t n, double hz, int rate) {
    const double w = 2.0 * M_PI * hz / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s0 = x[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// The strongest frequency between 40 Hz and 8 kHz of the first channel, around the middle of the
// signal: a scan at the analysis resolution, then a finer one around the peak.
inline double dominantFrequency(const std::vector<float>& interleaved, int channels, int rate) {
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    const std::size_t n = std::min<std::size_t>(frames, 16384);
    if (n < 256) return 0;
    std::vector<float> mono(n);
    const std::size_t start = (frames - n) / 2;
    for (std::size_t i = 0; i < n; ++i) {
        // A Hann window keeps the leakage of a strong peak below its neighbours.
        const double hann =
            0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1));
        mono[i] = static_cast<float>(interleaved[(start + i) * static_cast<std::size_t>(channels)] * hann);
    }
    const double step = static_cast<double>(rate) / static_cast<double>(n);
    double best = 0, bestPower = -1;
    for (double f = 40; f <= 8000; f += step) {
        const double p = goertzelPower(mono.data(), n, f, rate);
        if (p > bestPower) bestPower = p, best = f;
    }
    const double coarse = best;
    for (double f = coarse - step; f <= coarse + step; f += step / 20) {
        const double p = goertzelPower(mono.data(), n, f, rate);
        if (p > bestPower) bestPower = p, best = f;
    }
    return best;
}

// ---- Files written byte by byte --------------------------------------------------------------------

inline void putBe(std::string& s, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void putLe(std::string& s, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A format-0 Standard MIDI File: 120 bpm, one flute note (program 73) of `note` for `seconds`.
inline std::string makeMidi(int note, double seconds) {
    const int division = 480;
    const auto ticks =
        static_cast<std::uint32_t>(std::lround(seconds * 2 * division));  // 2 quarters per second
    std::string track;
    track += std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7);  // tempo 500000 us per quarter
    track += std::string("\x00\xC0\x49", 3);                  // program change: flute
    track += std::string("\x00\x90", 2);
    track.push_back(static_cast<char>(note));
    track.push_back(100);
    // delta time as a variable-length quantity
    std::string vlq;
    std::uint32_t v = ticks;
    vlq.push_back(static_cast<char>(v & 0x7F));
    while (v >>= 7) vlq.insert(vlq.begin(), static_cast<char>((v & 0x7F) | 0x80));
    track += vlq;
    track.push_back(static_cast<char>(0x80));
    track.push_back(static_cast<char>(note));
    track.push_back(0);
    track += std::string("\x00\xFF\x2F\x00", 4);
    std::string smf = "MThd";
    putBe(smf, 6, 4);
    putBe(smf, 0, 2);
    putBe(smf, 1, 2);
    putBe(smf, division, 2);
    smf += "MTrk";
    putBe(smf, static_cast<std::uint32_t>(track.size()), 4);
    return smf + track;
}

// A 4-channel ProTracker module: one looped 32-byte sine cycle played at period 428 on every 16th
// row of the only pattern, speed 3 (64 rows x 3 ticks x 20 ms = 3.84 s). Tone: 3546895 / 428 / 32 Hz.
inline constexpr double kModToneHz = 3546895.0 / 428.0 / 32.0;
inline constexpr double kModSeconds = 64 * 3 * 0.02;
inline std::string makeMod(const std::string& title) {
    std::string mod = title.substr(0, 20);
    mod.resize(20, '\0');
    for (int i = 0; i < 31; ++i) {
        std::string header(22, '\0');
        if (i == 0) {
            header.replace(0, 4, "sine");
            putBe(header, 16, 2);  // length in words
            header.push_back(0);   // finetune
            header.push_back(64);  // volume
            putBe(header, 0, 2);   // loop start
            putBe(header, 16, 2);  // loop length
        } else {
            putBe(header, 0, 2);
            header.push_back(0);
            header.push_back(0);
            putBe(header, 0, 2);
            putBe(header, 1, 2);
        }
        mod += header;
    }
    mod.push_back(1);     // song length
    mod.push_back(0x7F);  // restart byte
    mod += std::string(128, '\0');
    mod += "M.K.";
    std::string pattern(64 * 4 * 4, '\0');
    const int period = 428;
    for (std::size_t row = 0; row < 64; row += 16) {  // struck again every 0.96 s, so a seek hears it soon
        pattern[row * 16 + 0] = static_cast<char>((1 & 0xF0) | (period >> 8));
        pattern[row * 16 + 1] = static_cast<char>(period & 0xFF);
        pattern[row * 16 + 2] = static_cast<char>((1 & 0x0F) << 4);
    }
    pattern[4 + 2] = 0x0F;  // channel 2: set speed 3
    pattern[4 + 3] = 3;
    mod += pattern;
    for (int i = 0; i < 32; ++i)
        mod.push_back(static_cast<char>(std::lround(100 * std::sin(2 * M_PI * i / 32))));
    return mod;
}

// A mono DSD64 DSF file holding a sine made by a second-order sigma-delta modulator.
inline std::string makeDsf(double hz, double seconds) {
    const std::uint32_t rate = 2822400;
    const std::uint32_t block = 4096;
    const auto samples = static_cast<std::uint64_t>(seconds * rate);
    std::string bits((samples + 7) / 8, '\0');
    double i1 = 0, i2 = 0, y = 0;
    for (std::uint64_t n = 0; n < samples; ++n) {
        const double x = 0.5 * std::sin(2 * M_PI * hz * static_cast<double>(n) / rate);
        i1 += x - y;
        i2 += i1 - y;
        y = i2 >= 0 ? 1.0 : -1.0;
        if (y > 0) bits[n / 8] = static_cast<char>(bits[n / 8] | (1 << (n % 8)));  // LSB first
    }
    bits.resize((bits.size() + block - 1) / block * block, '\0');
    std::string dsf = "DSD ";
    putLe(dsf, 28, 8);
    const std::uint64_t total = 28 + 52 + 12 + bits.size();
    putLe(dsf, total, 8);
    putLe(dsf, 0, 8);  // no metadata chunk
    dsf += "fmt ";
    putLe(dsf, 52, 8);
    putLe(dsf, 1, 4);  // format version
    putLe(dsf, 0, 4);  // DSD raw
    putLe(dsf, 1, 4);  // channel type: mono
    putLe(dsf, 1, 4);  // channels
    putLe(dsf, rate, 4);
    putLe(dsf, 1, 4);  // bits per sample: 1, LSB first
    putLe(dsf, samples, 8);
    putLe(dsf, block, 4);
    putLe(dsf, 0, 4);
    dsf += "data";
    putLe(dsf, 12 + bits.size(), 8);
    return dsf + bits;
}

}  // namespace lirevo::audio::test
