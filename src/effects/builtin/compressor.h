#pragma once
// A feed-forward compressor with a hard knee, linked across the processed channels (one gain for all,
// from the largest |sample| of each frame). Above the threshold the level leaves at
// threshold + (level - threshold) / ratio; the makeup gain applies to everything.
//
// The gain reduction in dB is smoothed by a decoupled peak detector: it jumps to a new peak and falls
// back with the release time constant, and that is followed with the attack time constant. A steady
// tone thus settles on the reduction its peak calls for, with little ripple.
//
// Threads: setParameters, parameters and prepare on the UI thread (the audio layer serialises them
// against process); process and reset on the mixing thread, without allocating.

#include <cstddef>

#include "effects/builtin/builtin_params.h"
#include "effects/builtin/dsp_support.h"

namespace lirevo {

class Compressor {
  public:
    // Ranges: gain -40 .. 40 dB, threshold -96 .. 0 dB, ratio 1 .. 100, attack 0.01 .. 1000 ms,
    // release 1 .. 5000 ms.
    void setParameters(const CompressorParams& p);
    CompressorParams parameters() const { return m_params; }
    void prepare(int sampleRate, int channels);
    // Leaves the buffer untouched unless the format is the prepared one.
    void process(float* interleaved, std::size_t frames, int channels, int sampleRate);
    void reset();

  private:
    void updateCoefficients();

    CompressorParams m_params;
    dsp::Format m_format;
    float m_attackCoef = 0.0f;
    float m_releaseCoef = 0.0f;
    float m_thresholdLinear = 0.1f;
    float m_slope = 0.75f;         // 1 - 1 / ratio
    float m_peakReduction = 0.0f;  // dB, the release-held peak
    float m_reduction = 0.0f;      // dB, after the attack smoothing
};

}  // namespace lirevo
