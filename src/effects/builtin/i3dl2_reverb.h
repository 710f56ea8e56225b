#pragma once
// An environmental reverb: the channels are summed, shaped by the room's high-frequency level, and
// feed early reflections (a tapped delay starting reflectionsDelay after the sound) and a late tail
// (a feedback delay network starting reverbDelay after the first reflection). Both are added to the
// unchanged dry signal, the left outputs to even channels and the right ones to odd channels (a mono
// signal gets the left ones).
//
// roomRolloffFactor is kept and read back but changes nothing: it scales the reverb with the
// distance of a source, and this effect has no source position.
//
// Threads: setParameters, parameters and prepare on the UI thread (the audio layer serialises them
// against process); process and reset on the mixing thread, without allocating.

#include <array>
#include <cstddef>
#include <vector>

#include "effects/builtin/builtin_params.h"
#include "effects/builtin/dsp_support.h"
#include "effects/builtin/feedback_delay_network.h"

namespace lirevo {

class I3dl2Reverb {
  public:
    // Ranges: room and roomHF -10000 .. 0 mB, roomRolloffFactor 0 .. 10, decayTime 0.1 .. 20 s,
    // decayHFRatio 0.1 .. 2 (above 1 the highs decay like the lows), reflections -10000 .. 1000 mB,
    // reflectionsDelay 0 .. 0.3 s, reverb -10000 .. 2000 mB, reverbDelay 0 .. 0.1 s, diffusion and
    // density 0 .. 100 %, hfReference 20 .. 20000 Hz (at most 0.45 x the sample rate when it plays).
    void setParameters(const I3dl2ReverbParams& p);
    I3dl2ReverbParams parameters() const { return m_params; }
    void prepare(int sampleRate, int channels);
    // Leaves the buffer untouched unless the format is the prepared one.
    void process(float* interleaved, std::size_t frames, int channels, int sampleRate);
    void reset();

    static constexpr int kTaps = 6;

  private:
    void updateCoefficients();

    I3dl2ReverbParams m_params;
    dsp::Format m_format;

    float m_reflectionsGain = 0.0f;
    float m_lateGain = 0.0f;
    float m_roomHfPole = 0.0f;  // one-pole lowpass on the reverb input, unity at DC
    float m_roomHfState = 0.0f;
    std::array<std::size_t, kTaps> m_leftTap{};
    std::array<std::size_t, kTaps> m_rightTap{};
    std::size_t m_lateTap = 0;

    std::vector<float> m_memory;
    dsp::DelayLine m_predelay;
    std::size_t m_write = 0;
    dsp::FeedbackDelayNetwork m_tail;

    std::array<float, dsp::kChunk> m_lateIn{};
    std::array<float, dsp::kChunk> m_left{};
    std::array<float, dsp::kChunk> m_right{};
};

}  // namespace lirevo
