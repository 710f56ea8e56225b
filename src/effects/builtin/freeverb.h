#pragma once
// Jezar's Freeverb: per side eight parallel lowpass-feedback combs and four series all-passes, with
// the classic tunings scaled to the sample rate and the right side's lines 23 samples (at 44.1 kHz)
// longer. The processed channels are summed into one input; a stereo pair gets both sides mixed by
// `width`, a single processed channel (mono, or one selected channel) the left side alone, and more
// than two channels the left side on even and the right side on odd ones.
//
// The mixes are applied as given: the classic wet scale of 3 is already part of wetMix.
//
// Threads: setParameters, parameters and prepare on the UI thread (the audio layer serialises them
// against process); process and reset on the mixing thread, without allocating.

#include <array>
#include <cstddef>
#include <vector>

#include "effects/builtin/builtin_params.h"
#include "effects/builtin/dsp_support.h"

namespace lirevo {

class Freeverb {
  public:
    static constexpr int kCombs = 8;
    static constexpr int kAllpasses = 4;

    // Ranges: dryMix 0 .. 1, wetMix 0 .. 3, roomSize, damp and width 0 .. 1, mode 0 or 1.
    void setParameters(const FreeverbParams& p);
    FreeverbParams parameters() const { return m_params; }
    void prepare(int sampleRate, int channels);
    // Leaves the buffer untouched unless the format is the prepared one.
    void process(float* interleaved, std::size_t frames, int channels, int sampleRate);
    void reset();

  private:
    // One side: its combs' lowpass memories and the lengths of its lines.
    struct Side {
        std::array<dsp::DelayLine, kCombs + kAllpasses> lines{};
        std::array<std::size_t, kCombs + kAllpasses> length{};
        std::array<float, kCombs> store{};
    };
    void runSide(Side& side, const float* in, float* out, int n);

    FreeverbParams m_params;
    dsp::Format m_format;
    float m_feedback = 0.84f;
    float m_damp = 0.2f;
    float m_inputGain = 0.015f;

    std::vector<float> m_memory;
    std::array<Side, 2> m_sides{};
    std::size_t m_write = 0;
    std::array<float, dsp::kChunk> m_input{};
    std::array<float, dsp::kChunk> m_left{};
    std::array<float, dsp::kChunk> m_right{};
};

}  // namespace lirevo
