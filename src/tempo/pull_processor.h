#pragma once
// What the stretchers that work block by block (Speedy over Sonic, Rubber Band) share: the decoding
// source, an output stream whose pull procedure empties a queue of stretched audio, the tempo, pitch
// and rate values, and the pull loop that keeps the queue filled. A subclass moves audio from the
// source into its stretcher and from the stretcher into the queue.
//
// Threads: the public calls are for the UI thread; the pull procedure runs on the mixing thread. One
// mutex guards the stretching state and is held by the pull procedure and by every public call. Lock
// order: the mixing thread holds the audio layer's lock while it pulls, so the public calls never call
// the layer with the mutex held (that would invert the order and deadlock). The engine owns and frees
// the decoding stream.

#include <cstddef>
#include <mutex>

#include "tempo/sample_queue.h"
#include "tempo/tempo_processor.h"

namespace lirevo {

class PullProcessor : public TempoProcessor {
  public:
    void setTempo(float percent) override;
    void setPitch(float semitones) override;
    void setRate(float factor) override;
    float getTempo() const override;
    float getPitch() const override;
    float getRate() const override;

    // Seconds of the source as decoded (this runs ahead of what is heard by the queued audio); an
    // unknown length or position gives 0.
    double length() const override;
    double position() const override;
    audio::Handle sourceStream() const override;
    audio::Handle outputStream() const override;

    // Offline rendering (tests, benchmarks): the next createStream makes a decoding output stream, read
    // with audio::channelGetData instead of played.
    void setDecodeOutput(bool decode) { m_decodeOutput = decode; }
    // Samples waiting in the output queue and whether the source has been read to its end.
    std::size_t queuedSamples() const;
    bool ended() const;

  protected:
    using Lock = std::lock_guard<std::mutex>;

    // The overall speed (tempo and rate together) is kept within minSpeed .. maxSpeed.
    PullProcessor(float minSpeed, float maxSpeed) : m_minSpeed(minSpeed), m_maxSpeed(maxSpeed) {}

    float speedLocked() const;
    // The output stream at the source's rate and channel count; 0 (after release()) on failure.
    audio::Handle openOutput(float rate, int channels);
    // Frees the output stream (without the mutex: a pull may be waiting for it while the mixing thread
    // holds the layer's lock) and clears the shared state. No pull runs once it returns.
    void closeOutput();

    // With the mutex held.
    virtual void speedChangedLocked() {}  // tempo or rate changed
    virtual void pitchChangedLocked() {}
    virtual bool runningLocked() const = 0;      // the stretcher is there to be pulled from
    virtual bool holdsOutputLocked() const = 0;  // stretched audio still waits inside the stretcher
    // Moves what the stretcher has ready into the queue, as far as it has room; true when anything moved.
    virtual bool moveOutputLocked() = 0;
    // Reads one block of the source into the stretcher; false when nothing was read (the end, which
    // also sets m_ended and lets the stretcher's tail out, or nothing decoded yet).
    virtual bool fillLocked() = 0;
    // Start of every pull, before anything leaves the queue.
    virtual void beginPullLocked() {}
    // `frames` frames of the queue were handed to the output stream.
    virtual void outputTakenLocked(std::size_t /*frames*/) {}

    mutable std::mutex m_mutex;
    audio::Handle m_source = 0;
    audio::Handle m_stream = 0;
    float m_sampleRate = 44100.0f;
    int m_channels = 2;
    float m_tempo = 0.0f;
    float m_pitch = 0.0f;
    float m_rate = 1.0f;
    bool m_ended = false;
    bool m_seeking = false;  // the UI thread is moving the source: pulls give silence
    SampleQueue m_queue;

  private:
    static std::size_t pull(audio::Handle stream, float* buffer, std::size_t frames, void* user);
    std::size_t pullLocked(float* buffer, std::size_t frames);

    const float m_minSpeed;
    const float m_maxSpeed;
    bool m_decodeOutput = false;
};

}  // namespace lirevo
