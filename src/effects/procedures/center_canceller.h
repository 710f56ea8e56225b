#pragma once
// Centre cancel: keeps (strength < 0) or removes (strength > 0) what is panned to the centre of a
// stereo signal. Removal is spectral: 4096-sample Hann frames with a hop of 1024, a per-bin gain from
// how much of the bin is mid rather than side and how closely the two channels agree in phase, and
// overlap-add into output rings. Its output is 4095 frames late and the first 4096 frames after a
// (re)start are silent.
//
// Threads: construct and reset on the UI thread (construction allocates and plans the FFTs); process
// on the mixing thread only, which allocates, locks and throws nothing.

#include <cstddef>
#include <memory>
#include <vector>

namespace lirevo {

class RealFft;

class CenterCanceller {
  public:
    static constexpr int kFrame = 4096;
    static constexpr int kHop = 1024;
    static constexpr int kRing = 8192;

    CenterCanceller();
    ~CenterCanceller();
    CenterCanceller(const CenterCanceller&) = delete;
    CenterCanceller& operator=(const CenterCanceller&) = delete;

    // In place on `frames` interleaved frames; anything but stereo is left untouched. strength =
    // percent / 100, -1 .. 1 (clamped): 0 passes, below 0 blends towards the mono mid, above 0 removes
    // the centre. Starting removal after a call that did not remove (strength <= 0 or not stereo)
    // first drops every buffered frame, so audio from before the pause never comes out.
    void process(float* interleaved, std::size_t frames, int channels, float strength);

    // Drops the input, the rings and the counts: the next removal starts afresh with its silent
    // lead-in. Call while the mixing thread is not using this object (a new stream, switched on).
    void reset();

  private:
    void keepCentre(float* interleaved, std::size_t frames, float strength) const;
    void removeCentre(float* interleaved, std::size_t frames, float strength);
    void analyseFrame(float strength);
    void emit(float* interleaved, std::size_t frames);

    std::unique_ptr<RealFft> m_left;
    std::unique_ptr<RealFft> m_right;
    std::vector<float> m_window;     // Hann, analysis
    std::vector<float> m_synthesis;  // Hann x inverse scale x overlap gain
    std::vector<float> m_inLeft;     // kFrame samples of input; m_fill of them valid
    std::vector<float> m_inRight;
    std::vector<float> m_ringLeft;  // kRing samples of overlap-added output
    std::vector<float> m_ringRight;
    int m_fill = 0;
    int m_readIndex = 0;
    int m_ready = 0;          // ring samples from m_readIndex on that are complete
    bool m_removing = false;  // the last call removed; false forces a reset before the next removal
};

}  // namespace lirevo
