#pragma once
// High-quality tempo and pitch: Rubber Band (real-time mode, R3 or R2 engine by [Signalsmith] Preset)
// stretches the decoding stream block by block into a queue that the output stream's pull procedure
// empties. [Signalsmith] TonalityLimit (Hz, 0 = none) goes with every transposition set from the
// settings; a seek transposes without it until the pitch is changed again or the next file.
//
// Threads: the public calls are for the UI thread; the pull procedure runs on the mixing thread. One
// mutex guards the stretching state and is held by the pull procedure and by every public call. The
// mixing thread holds the audio layer's lock while it pulls, so the public calls never call the layer
// with the mutex held. The engine owns and frees the decoding stream.

#include <cstdint>
#include <mutex>
#include <vector>

#include "settings/app_settings.h"
#include "tempo/rubberband_stretch.h"
#include "tempo/sample_queue.h"
#include "tempo/tempo_processor.h"

namespace lirevo {

class RubberBandProcessor final : public TempoProcessor {
  public:
    // Speed range (the time ratio given to Rubber Band is its inverse).
    static constexpr float kMinSpeed = 0.1f;
    static constexpr float kMaxSpeed = 10.0f;
    // Source frames read per fill.
    static constexpr std::size_t kReadFrames = 1024;

    // settings: read in createStream and setPitch (the [Signalsmith] section); must outlive the processor.
    explicit RubberBandProcessor(const SignalsmithSettings& settings) : m_settings(settings) {}
    ~RubberBandProcessor() override;

    audio::Handle createStream(audio::Handle source, float sampleRate) override;
    void release() override;

    void setTempo(float percent) override;
    void setPitch(float semitones) override;
    void setRate(float factor) override;
    float getTempo() const override;
    float getPitch() const override;
    float getRate() const override;

    bool isActive() const override;
    int algorithm() const override { return static_cast<int>(TempoAlgorithm::Signalsmith); }
    double length() const override;
    double position() const override;
    void seek(double seconds) override;
    audio::Handle sourceStream() const override;
    audio::Handle outputStream() const override;

    // Offline rendering (tests, benchmarks): the next createStream makes a decoding output stream, read
    // with audio::channelGetData instead of played.
    void setDecodeOutput(bool decode) { m_decodeOutput = decode; }
    std::size_t queuedSamples() const;
    bool ended() const;
    // The tonality limit of the current transposition (fraction of the sample rate, 0 = none), whether
    // it selected formant preservation, and the engine in use.
    float tonalityLimit() const;
    bool formantsPreserved() const;
    RubberBandStretch::Engine engine() const;

  private:
    static std::size_t pull(audio::Handle stream, float* buffer, std::size_t frames, void* user);
    std::size_t pullLocked(float* buffer, std::size_t frames);
    bool fillLocked();
    bool moveOutputLocked();
    void endInputLocked();
    float speedLocked() const;
    float limitFractionLocked() const;
    void splitLocked(const float* interleaved, std::size_t frames);

    const SignalsmithSettings& m_settings;
    bool m_decodeOutput = false;

    mutable std::mutex m_mutex;
    audio::Handle m_source = 0;
    audio::Handle m_stream = 0;
    RubberBandStretch m_stretch;
    float m_sampleRate = 44100.0f;
    int m_channels = 2;
    float m_tempo = 0.0f;
    float m_pitch = 0.0f;
    float m_rate = 1.0f;
    bool m_ended = false;
    bool m_seeking = false;                    // the UI thread is moving the source: pulls give silence
    std::vector<std::vector<float>> m_input;   // per channel, kReadFrames
    std::vector<std::vector<float>> m_output;  // per channel, one block out of Rubber Band
    std::vector<const float*> m_inputPointers;
    std::vector<float*> m_outputPointers;
    std::vector<float> m_read;        // interleaved source frames
    std::vector<float> m_interleave;  // interleaved output block
    SampleQueue m_queue;
};

}  // namespace lirevo
