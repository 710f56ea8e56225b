#pragma once
// A feedback echo: each channel has a delay line; out = dryMix x in + wetMix x delayed, and the line
// takes in + feedback x delayed. With `stereo` on a stereo pair the feedback crosses: a repeat of the
// left channel comes back on the right and then on the left again (ping-pong). Other channel counts,
// or one selected channel, echo each channel on its own.
//
// Threads: setParameters, parameters and prepare on the UI thread (the audio layer serialises them
// against process); process and reset on the mixing thread, without allocating.

#include <cstddef>
#include <vector>

#include "effects/builtin/builtin_params.h"
#include "effects/builtin/dsp_support.h"

namespace lirevo {

class Echo {
  public:
    static constexpr double kMaxDelaySeconds = 2.0;

    // Ranges: dryMix and wetMix 0 .. 1, feedback 0 .. 0.99, delay 0.001 .. 2 s.
    void setParameters(const EchoParams& p);
    EchoParams parameters() const { return m_params; }
    // Sizes every line for the longest delay, so later delay changes never allocate.
    void prepare(int sampleRate, int channels);
    // Leaves the buffer untouched unless the format is the prepared one.
    void process(float* interleaved, std::size_t frames, int channels, int sampleRate);
    void reset();

  private:
    void updateDelay();

    EchoParams m_params;
    dsp::Format m_format;
    std::size_t m_delay = 1;  // samples
    std::vector<float> m_memory;
    std::vector<dsp::DelayLine> m_lines;
    std::size_t m_write = 0;
};

}  // namespace lirevo
