#pragma once
// Tempo and pitch for speech: Sonic stretches the decoding stream and, with [Speedy] NonlinearSpeedup
// on, our NonlinearSpeedup varies Sonic's speed hop by hop around the requested one. The result waits in
// a queue that the output stream's pull procedure empties.
//
// Threads: the public calls are for the UI thread; the pull procedure runs on the mixing thread. One
// mutex guards the stretching state and is held by the pull procedure and by every public call. Lock
// order: the mixing thread holds the audio layer's lock while it pulls, so the public calls never call
// the layer with the mutex held (that would invert the order and deadlock). The engine owns and frees
// the decoding stream.

#include <cstdint>
#include <mutex>
#include <vector>

#include "settings/app_settings.h"
#include "tempo/nonlinear_speedup.h"
#include "tempo/sample_queue.h"
#include "tempo/tempo_processor.h"

struct sonicStreamStruct;

namespace lirevo {

class SpeedyProcessor final : public TempoProcessor {
  public:
    // Overall speed range of the processor, and Sonic's accepted pitch factors (it does not clamp).
    static constexpr float kMinSpeed = 0.1f;
    static constexpr float kMaxSpeed = 6.0f;
    static constexpr float kMinPitchFactor = 0.05f;
    static constexpr float kMaxPitchFactor = 20.0f;
    // Source frames read per fill.
    static constexpr std::size_t kReadFrames = 2048;

    // settings: read in createStream (the [Speedy] section); must outlive the processor.
    explicit SpeedyProcessor(const SpeedySettings& settings) : m_settings(settings) {}
    ~SpeedyProcessor() override;

    audio::Handle createStream(audio::Handle source, float sampleRate) override;
    void release() override;

    void setTempo(float percent) override;
    void setPitch(float semitones) override;
    void setRate(float factor) override;
    float getTempo() const override;
    float getPitch() const override;
    float getRate() const override;

    bool isActive() const override;
    int algorithm() const override { return static_cast<int>(TempoAlgorithm::Speedy); }
    double length() const override;
    double position() const override;
    void seek(double seconds) override;
    audio::Handle sourceStream() const override;
    audio::Handle outputStream() const override;

    // Offline rendering (tests, benchmarks): the next createStream makes a decoding output stream, read
    // with audio::channelGetData instead of played.
    void setDecodeOutput(bool decode) { m_decodeOutput = decode; }
    // Samples waiting in the output queue and whether the source has been read to its end.
    std::size_t queuedSamples() const;
    bool ended() const;

  private:
    static std::size_t pull(audio::Handle stream, float* buffer, std::size_t frames, void* user);
    std::size_t pullLocked(float* buffer, std::size_t frames);
    bool fillLocked();
    bool drainLocked();
    bool sonicHoldsOutputLocked() const;
    void applySpeedLocked();
    float speedLocked() const;
    sonicStreamStruct* makeSonic() const;

    const SpeedySettings& m_settings;
    bool m_decodeOutput = false;

    mutable std::mutex m_mutex;
    audio::Handle m_source = 0;
    audio::Handle m_stream = 0;
    sonicStreamStruct* m_sonic = nullptr;
    float m_sampleRate = 44100.0f;
    int m_channels = 2;
    float m_tempo = 0.0f;
    float m_pitch = 0.0f;
    float m_rate = 1.0f;
    bool m_ended = false;
    bool m_nonlinear = true;
    bool m_seeking = false;      // the UI thread is moving the source: pulls give silence
    std::vector<float> m_read;   // kReadFrames interleaved frames from the source
    std::vector<float> m_drain;  // one block out of Sonic
    SampleQueue m_queue;
    NonlinearSpeedup m_speedup;
    // Since the last createStream or seek: output frames read from Sonic, and input frames written
    // divided by the speed requested at the time (what the output should be).
    double m_madeFrames = 0.0;
    double m_dueFrames = 0.0;
};

}  // namespace lirevo
