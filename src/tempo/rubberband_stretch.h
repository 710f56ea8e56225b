#pragma once
// The stretcher operations of the high-quality processor, done by Rubber Band in real-time mode:
// configure, transposition with a tonality limit, reset, latencies, and a push/pull cycle (Rubber Band
// takes what it is given and makes output available when it has some, rather than producing an exact
// count per call).
//
// Priming: reset() feeds Rubber Band the silent start pad it asks for (inputLatency()) and drops the
// start delay (outputLatency()) from the front of the output, so output frame 0 is input frame 0 and
// the output length is the input's times the time ratio. Callers push source frames only.
//
// The tonality limit (a fraction of the sample rate above which transposed partials should not be
// treated as tonal) has no Rubber Band equivalent: the value is kept as given, and any limit selects
// formant preservation, the option that keeps the upper spectrum's shape when transposing.
//
// One owner; allocates only in configure() and the setters called from the UI thread; push and
// pull are safe on the mixing thread once configured. No locking of its own.

#include <cstddef>
#include <memory>

namespace RubberBand {
class RubberBandStretcher;
}

namespace lirevo {

class RubberBandStretch {
  public:
    enum class Engine { Finer, Faster };  // Rubber Band's R3 and R2 engines

    RubberBandStretch();
    ~RubberBandStretch();
    RubberBandStretch(const RubberBandStretch&) = delete;
    RubberBandStretch& operator=(const RubberBandStretch&) = delete;

    // Builds the stretcher for a channel count and sample rate; push() takes at most maxBlock frames at
    // a time. Primes it (reset()). False when the format is not valid or Rubber Band cannot be made.
    bool configure(int channels, int sampleRate, Engine engine, std::size_t maxBlock);
    bool configured() const { return m_stretcher != nullptr; }
    Engine engine() const { return m_engine; }

    // Pitch shift in semitones; tonalityLimit as a fraction of the sample rate, 0 for none.
    void setTransposeSemitones(float semitones, float tonalityLimit);
    float tonalityLimit() const { return m_tonalityLimit; }
    bool formantsPreserved() const { return m_formants; }

    // Output duration / input duration (the inverse of a speed).
    void setTimeRatio(double ratio);

    // Forgets all audio and primes again (start pad in, start delay to drop). Set the time ratio and
    // transposition first: the latencies depend on them.
    void reset();

    // Rubber Band's latencies as primed by the last reset(): the silent start pad fed to its input and
    // the start delay dropped from its output, in frames.
    std::size_t inputLatency() const { return m_startPad; }
    std::size_t outputLatency() const { return m_startDelay; }

    // Pushes `frames` frames (per-channel buffers, frames <= maxBlock). final: the input ends here;
    // the output then runs on until it holds as many frames as the input pushed times the time ratio
    // (Rubber Band's own final flag in real-time mode cuts the tail or pads it).
    void push(const float* const* input, std::size_t frames, bool final);
    // Moves up to maxFrames ready frames into per-channel buffers; returns how many.
    std::size_t pull(float* const* output, std::size_t maxFrames);
    // The final block was pushed and all of its output has been pulled.
    bool finished() const;

  private:
    void pushSilence(std::size_t frames);

    std::unique_ptr<RubberBand::RubberBandStretcher> m_stretcher;
    Engine m_engine = Engine::Finer;
    int m_channels = 0;
    std::size_t m_maxBlock = 0;
    std::size_t m_startPad = 0;
    std::size_t m_startDelay = 0;
    std::size_t m_discard = 0;  // output frames still to drop
    double m_dueFrames = 0.0;   // output the input pushed since reset() should make
    double m_madeFrames = 0.0;  // output handed out since reset()
    float m_tonalityLimit = 0.0f;
    bool m_formants = false;
    bool m_final = false;
    std::unique_ptr<float[]> m_silence;  // m_maxBlock zeros, shared by every channel
    std::unique_ptr<const float*[]> m_silencePointers;
    std::unique_ptr<float[]> m_sink;  // m_maxBlock frames per channel, for dropped output
    std::unique_ptr<float*[]> m_sinkPointers;
};

}  // namespace lirevo
