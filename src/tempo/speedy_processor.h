#pragma once
// Tempo and pitch for speech: Sonic stretches the decoding stream and, with [Speedy] NonlinearSpeedup
// on, our NonlinearSpeedup varies Sonic's speed hop by hop around the requested one. The result waits in
// a queue that the output stream's pull procedure empties.
//
// Threads: as for every PullProcessor.

#include <vector>

#include "settings/app_settings.h"
#include "tempo/nonlinear_speedup.h"
#include "tempo/pull_processor.h"

struct sonicStreamStruct;

namespace lirevo {

class SpeedyProcessor final : public PullProcessor {
  public:
    // Overall speed range of the processor, and Sonic's accepted pitch factors (it does not clamp).
    static constexpr float kMinSpeed = 0.1f;
    static constexpr float kMaxSpeed = 6.0f;
    static constexpr float kMinPitchFactor = 0.05f;
    static constexpr float kMaxPitchFactor = 20.0f;
    // Source frames read per fill.
    static constexpr std::size_t kReadFrames = 2048;

    // settings: read in createStream (the [Speedy] section); must outlive the processor.
    explicit SpeedyProcessor(const SpeedySettings& settings)
        : PullProcessor(kMinSpeed, kMaxSpeed), m_settings(settings) {}
    ~SpeedyProcessor() override;

    audio::Handle createStream(audio::Handle source, float sampleRate) override;
    void release() override;

    int algorithm() const override { return static_cast<int>(TempoAlgorithm::Speedy); }
    void seek(double seconds) override;

  private:
    void speedChangedClaimed() override { applySpeedClaimed(); }
    void pitchChangedClaimed() override { applySpeedClaimed(); }
    bool runningClaimed() const override { return m_sonic != nullptr; }
    bool holdsOutputClaimed() const override;
    bool moveOutputClaimed() override;
    bool fillClaimed() override;
    void applySpeedClaimed();
    sonicStreamStruct* makeSonic() const;

    const SpeedySettings& m_settings;
    sonicStreamStruct* m_sonic = nullptr;
    bool m_nonlinear = true;
    std::vector<float> m_read;   // kReadFrames interleaved frames from the source
    std::vector<float> m_drain;  // one block out of Sonic
    NonlinearSpeedup m_speedup;
    // Since the last createStream or seek: output frames read from Sonic, and input frames written
    // divided by the speed requested at the time (what the output should be).
    double m_madeFrames = 0.0;
    double m_dueFrames = 0.0;
};

}  // namespace lirevo
