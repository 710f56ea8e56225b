#pragma once
// A fixed gain on every channel or one: the EQ preamp.
//
// Threads: setParameters, parameters and prepare on the UI thread (the audio layer serialises them
// against process); process and reset on the mixing thread, without allocating.

#include <cstddef>

#include "effects/builtin/builtin_params.h"
#include "effects/builtin/dsp_support.h"

namespace lirevo {

class GainStage {
  public:
    // Range: gain 0 .. 16 (+24 dB).
    void setParameters(const GainParams& p);
    GainParams parameters() const { return m_params; }
    void prepare(int sampleRate, int channels);
    // Leaves the buffer untouched unless the format is the prepared one.
    void process(float* interleaved, std::size_t frames, int channels, int sampleRate);
    void reset() {}

  private:
    GainParams m_params;
    dsp::Format m_format;
};

}  // namespace lirevo
