#pragma once
// High-quality tempo and pitch: Rubber Band (real-time mode, R3 or R2 engine by [Signalsmith] Preset)
// stretches the decoding stream block by block into a queue that the output stream's pull procedure
// empties. [Signalsmith] TonalityLimit (Hz, 0 = none) goes with every transposition set from the
// settings; a seek transposes without it until the pitch is changed again or the next file.
//
// Threads: as for every PullProcessor.

#include <vector>

#include "settings/app_settings.h"
#include "tempo/pull_processor.h"
#include "tempo/rubberband_stretch.h"

namespace lirevo {

class RubberBandProcessor final : public PullProcessor {
  public:
    // Speed range (the time ratio given to Rubber Band is its inverse).
    static constexpr float kMinSpeed = 0.1f;
    static constexpr float kMaxSpeed = 10.0f;
    // Source frames read per fill.
    static constexpr std::size_t kReadFrames = 1024;

    // settings: read in createStream and setPitch (the [Signalsmith] section); must outlive the processor.
    explicit RubberBandProcessor(const SignalsmithSettings& settings)
        : PullProcessor(kMinSpeed, kMaxSpeed), m_settings(settings) {}
    ~RubberBandProcessor() override;

    audio::Handle createStream(audio::Handle source, float sampleRate) override;
    void release() override;

    int algorithm() const override { return static_cast<int>(TempoAlgorithm::Signalsmith); }
    void seek(double seconds) override;

    // The tonality limit of the current transposition (fraction of the sample rate, 0 = none), whether
    // it selected formant preservation, and the engine in use.
    float tonalityLimit() const;
    bool formantsPreserved() const;
    RubberBandStretch::Engine engine() const;

  private:
    void pitchChangedClaimed() override;
    bool runningClaimed() const override { return m_source != 0; }
    bool holdsOutputClaimed() const override { return !m_stretch.finished(); }
    bool moveOutputClaimed() override;
    bool fillClaimed() override;
    void endInputClaimed();
    float limitFractionClaimed() const;
    void splitClaimed(const float* interleaved, std::size_t frames);

    const SignalsmithSettings& m_settings;
    RubberBandStretch m_stretch;
    std::vector<std::vector<float>> m_input;   // per channel, kReadFrames
    std::vector<std::vector<float>> m_output;  // per channel, one block out of Rubber Band
    std::vector<const float*> m_inputPointers;
    std::vector<float*> m_outputPointers;
    std::vector<float> m_read;        // interleaved source frames
    std::vector<float> m_interleave;  // interleaved output block
};

}  // namespace lirevo
