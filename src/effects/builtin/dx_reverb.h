#pragma once
// A plain room reverb with four settings: input gain, wet level, reverb time and high-frequency decay
// ratio. The channels are summed, scaled by the input gain, into one feedback delay network whose two
// outputs, at the wet level, are added to the left and right channels (a mono signal gets the left
// one); the dry signal passes at unity.
//
// Threads: setParameters, parameters and prepare on the UI thread (the audio layer serialises them
// against process); process and reset on the mixing thread, without allocating.

#include <array>
#include <cstddef>

#include "effects/builtin/builtin_params.h"
#include "effects/builtin/dsp_support.h"
#include "effects/builtin/feedback_delay_network.h"

namespace lirevo {

class DxReverb {
  public:
    // Ranges: inGain and reverbMix -96 .. 0 dB, reverbTime 1 .. 3000 ms, highFreqRtRatio 0.001 .. 0.999.
    void setParameters(const DxReverbParams& p);
    DxReverbParams parameters() const { return m_params; }
    void prepare(int sampleRate, int channels);
    // Leaves the buffer untouched unless the format is the prepared one.
    void process(float* interleaved, std::size_t frames, int channels, int sampleRate);
    void reset();

    // The frequency at which highFreqRtRatio holds exactly (Hz).
    static constexpr double kHfReference = 5000.0;

  private:
    DxReverbParams m_params;
    dsp::Format m_format;
    float m_inGain = 1.0f;
    float m_wet = 0.316f;
    dsp::FeedbackDelayNetwork m_tail;
    std::array<float, dsp::kChunk> m_mono{};
    std::array<float, dsp::kChunk> m_left{};
    std::array<float, dsp::kChunk> m_right{};
};

}  // namespace lirevo
