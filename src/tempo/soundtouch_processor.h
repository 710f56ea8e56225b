#pragma once
// Tempo and pitch through the audio layer's SoundTouch tempo stream, which is played directly and
// frees the decoding stream with itself. UI thread only; the layer runs the effect on its mixing thread.

#include "settings/app_settings.h"
#include "tempo/tempo_processor.h"

namespace lirevo {

class SoundTouchProcessor final : public TempoProcessor {
  public:
    // settings: read in createStream (the [SoundTouch] section); must outlive the processor.
    explicit SoundTouchProcessor(const SoundTouchSettings& settings) : m_settings(settings) {}
    ~SoundTouchProcessor() override { release(); }

    audio::Handle createStream(audio::Handle source, float sampleRate) override;
    void release() override;

    void setTempo(float percent) override;
    void setPitch(float semitones) override;
    void setRate(float factor) override;
    float getTempo() const override { return m_tempo; }
    float getPitch() const override { return m_pitch; }
    float getRate() const override { return m_rate; }

    bool isActive() const override { return m_stream != 0; }
    int algorithm() const override { return static_cast<int>(TempoAlgorithm::SoundTouch); }
    double length() const override;
    double position() const override;
    void seek(double seconds) override;
    audio::Handle sourceStream() const override { return m_source; }
    audio::Handle outputStream() const override { return m_stream; }

    // Offline rendering (tests, benchmarks): the next createStream makes a decoding tempo stream, read
    // with audio::channelGetData instead of played.
    void setDecodeOutput(bool decode) { m_decodeOutput = decode; }

  private:
    const SoundTouchSettings& m_settings;
    bool m_decodeOutput = false;
    audio::Handle m_source = 0;
    audio::Handle m_stream = 0;
    float m_sampleRate = 44100.0f;
    float m_tempo = 0.0f;
    float m_pitch = 0.0f;
    float m_rate = 1.0f;
};

}  // namespace lirevo
