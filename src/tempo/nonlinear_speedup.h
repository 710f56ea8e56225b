#pragma once
// Nonlinear speech speed-up: decides, for each short stretch of input, the speed at which a time
// stretcher should play it, so that pauses and steady vowels go faster than onsets and consonants while
// the speed averaged over the recording stays the one asked for.
//
// Each call analyses one hop (about 10 ms) of interleaved input: its energy against a running loudness
// reference (quiet frames compress most) and the change of its magnitude spectrum since the previous
// hop (transients compress least). A feedback term keeps the planned output length equal to
// input / requested speed over time, so the average holds whatever the material.
//
// Pure DSP over KISS FFT: allocates only in configure(); nextSpeed() is safe on the mixing thread. One
// owner, no locking of its own.

#include <cstdint>
#include <vector>

struct kiss_fftr_state;

namespace lirevo {

class NonlinearSpeedup {
  public:
    // The stretcher's accepted speed range (Sonic's: it does not clamp itself).
    static constexpr float kMinSpeed = 0.05f;
    static constexpr float kMaxSpeed = 20.0f;

    NonlinearSpeedup() = default;
    ~NonlinearSpeedup();
    NonlinearSpeedup(const NonlinearSpeedup&) = delete;
    NonlinearSpeedup& operator=(const NonlinearSpeedup&) = delete;

    // Sizes the analysis for a sample rate in Hz and a channel count; false when the FFT cannot be set
    // up or the format is not valid. Resets the analysis.
    bool configure(int sampleRate, int channels);
    // Forgets the signal heard so far (after a seek); keeps the allocations.
    void reset();

    // Frames per analysis hop: a power of two near 10 ms.
    int hopFrames() const { return m_hop; }

    // The speed for the next `frames` interleaved frames (at most hopFrames()), given the speed asked
    // for. At or below 1x the requested speed is returned unchanged: the variation is a speed-up only,
    // growing from none at 1x to full at 2x and above. The result lies in kMinSpeed..kMaxSpeed.
    float nextSpeed(const float* interleaved, int frames, float requested);

    // Replaces the planned-output error with a measured one: output frames the stretcher really made
    // minus the input so far / the requested speed. For stretchers whose output drifts from the plan
    // (Sonic applies a speed to input it buffered earlier); the feedback then holds the real average.
    void setOutputError(double frames) { m_error = frames; }

    // What the last call measured, for tests and tuning: 0 (silence) .. 1 (transient).
    float lastTension() const { return m_tension; }
    // Planned output minus the output the requested speed would give, in frames, since the last reset.
    double outputError() const { return m_error; }

  private:
    int m_rate = 0;
    int m_channels = 0;
    int m_hop = 0;
    int m_fftSize = 0;
    kiss_fftr_state* m_fft = nullptr;
    std::vector<float> m_history;   // the last m_fftSize mono samples, oldest first
    std::vector<float> m_window;    // Hann window
    std::vector<float> m_windowed;  // FFT input
    std::vector<float> m_spectrum;  // complex FFT output, interleaved re/im
    std::vector<float> m_magnitude;
    std::vector<float> m_previous;

    bool m_primed = false;         // m_previous holds a spectrum
    float m_referenceDb = -70.0f;  // loudness the speech is measured against
    float m_tension = 0.0f;        // smoothed 0..1
    double m_inverseMean = -1.0;   // running mean of 1 / relative speed (-1: none yet)
    double m_error = 0.0;
};

}  // namespace lirevo
