#pragma once
// Streaming sample-rate conversion for one channel of the mixer: 4-point cubic (Hermite) interpolation
// over interleaved float frames, with an arbitrary and changeable step (input frames per output frame).
//
// Owned by one channel; used by whichever thread renders that channel (the mixing thread). setup()
// allocates; nothing else does.

#include <cstddef>
#include <vector>

namespace lirevo::audio {

class Resampler {
  public:
    // Allocates room for capacityFrames input frames of `channels` channels and clears.
    void setup(int channels, std::size_t capacityFrames);
    // Drops everything buffered (a seek with flush).
    void clear();

    std::size_t buffered() const { return m_count; }
    std::size_t space() const { return m_capacity - m_count; }

    // Input frames that must be buffered before pull(frames, step) can produce all `frames`.
    std::size_t framesNeeded(std::size_t frames, double step) const;
    // The most output frames one pull can make at this step with a full buffer (at least 1).
    std::size_t maxOutput(double step) const;

    // Appends up to space() frames; returns how many were taken.
    std::size_t push(const float* in, std::size_t frames);
    std::size_t pushSilence(std::size_t frames);

    // Produces up to `frames` output frames; fewer when the buffer runs short.
    std::size_t pull(float* out, std::size_t frames, double step);

  private:
    int m_channels = 0;
    std::size_t m_capacity = 0;
    std::vector<float> m_buffer;
    std::size_t m_count = 0;
    // Read position in frames. Frame floor(m_pos) - 1 is always kept as history for the interpolator.
    double m_pos = 1.0;
};

}  // namespace lirevo::audio
