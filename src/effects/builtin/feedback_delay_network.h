#pragma once
// The late tail the room reverbs share: a mono input through four series all-pass diffusers into
// eight delay lines of mutually prime lengths, mixed by a Householder matrix (lossless, so the decay
// comes only from the per-line gains), each line with a gain set from the RT60 and a one-pole lowpass
// that makes the highs decay faster. Two decorrelated output taps give a stereo tail.
//
// Threads: prepare allocates (UI thread); the setters only compute coefficients and may be called
// between process calls; process and clear allocate nothing (mixing thread).

#include <array>
#include <cstddef>
#include <vector>

#include "effects/builtin/dsp_support.h"

namespace lirevo::dsp {

class FeedbackDelayNetwork {
  public:
    static constexpr int kLines = 8;
    static constexpr int kDiffusers = 4;

    // Sizes the lines for `sampleRate` and length scales up to 1. Clears the state.
    void prepare(double sampleRate);
    // Line lengths as a fraction (0.1 .. 1) of the nominal ones, which span about 32 .. 63 ms.
    void setLengthScale(double scale);
    // RT60 in seconds at low frequencies; hfRatio = RT60 at hfReferenceHz / RT60 at DC (<= 1 damps).
    void setDecay(double rt60Seconds, double hfRatio, double hfReferenceHz);
    // All-pass coefficient of the input diffusers, 0 (plain delays) .. 0.75.
    void setDiffusion(float coefficient);
    void clear();

    // Reads n mono samples from `in` (overwritten: it is diffused in place) and writes the two tail
    // outputs. n <= kChunk.
    void process(float* in, float* outLeft, float* outRight, int n);

  private:
    void updateLengths();
    void updateGains();

    double m_sampleRate = 0.0;
    double m_scale = 1.0;
    double m_rt60 = 1.0;
    double m_hfRatio = 1.0;
    double m_hfReference = 5000.0;
    float m_diffusion = 0.6f;

    std::vector<float> m_memory;
    std::array<DelayLine, kLines + kDiffusers> m_lines{};
    std::array<std::size_t, kLines> m_nominal{};
    std::array<std::size_t, kLines> m_length{};
    std::array<std::size_t, kDiffusers> m_diffuserLength{};
    std::array<float, kLines> m_gain{};   // k (1 - b)
    std::array<float, kLines> m_pole{};   // b
    std::array<float, kLines> m_state{};  // lowpass memory
    std::size_t m_write = 0;
};

}  // namespace lirevo::dsp
