#pragma once
// One peaking-EQ band: the audio-EQ-cookbook biquad, transposed direct form II in double precision
// with per-channel state (low centres at high sample rates need the precision).
//
// The centre is kept as set and read back as set, but the filter is designed for at most 0.45 x the
// sample rate: a centre at or above Nyquist (12 kHz on 22.05 kHz audio) would give an unstable or
// meaningless filter. For the same reason a bandwidth in octaves is not widened for the bilinear
// warping beyond a factor of 2 (see design()).
//
// Threads: setParameters, parameters and prepare on the UI thread (the audio layer serialises them
// against process); process and reset on the mixing thread, without allocating.

#include <cstddef>
#include <vector>

#include "effects/builtin/builtin_params.h"
#include "effects/builtin/dsp_support.h"

namespace lirevo {

class PeakingEq {
  public:
    static constexpr double kMaxCenterFraction = 0.45;  // of the sample rate
    static constexpr double kMaxBandwidthWarp = 2.0;

    // Ranges: bandwidth 0.01 .. 10 octaves, q 0 (use the bandwidth) or 0.01 .. 100, center 1 .. 100000
    // Hz, gain -30 .. +30 dB.
    void setParameters(const PeakEqParams& p);
    PeakEqParams parameters() const { return m_params; }
    void prepare(int sampleRate, int channels);
    // Leaves the buffer untouched unless the format is the prepared one.
    void process(float* interleaved, std::size_t frames, int channels, int sampleRate);
    void reset();

  private:
    void design();

    struct State {
        double z1 = 0.0;
        double z2 = 0.0;
    };

    PeakEqParams m_params;
    dsp::Format m_format;
    bool m_bypass = true;                                               // 0 dB: the filter is the identity
    double m_b0 = 1.0, m_b1 = 0.0, m_b2 = 0.0, m_a1 = 0.0, m_a2 = 0.0;  // normalised by a0
    std::vector<State> m_state;
};

}  // namespace lirevo
