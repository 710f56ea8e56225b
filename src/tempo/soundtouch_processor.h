#pragma once
// Tempo, pitch and rate through SoundTouch: the decoding stream is read block by block into a
// SoundTouchStream whose output waits in the queue the output stream's pull procedure empties. With
// tempo, pitch and rate all neutral the source's frames go to the queue unchanged (the stretcher costs
// more than decoding). The processor frees the decoding stream with its output stream.
//
// Threads: as for every PullProcessor. SoundTouch reallocates its anti-alias filter when the pitch,
// the rate or a setting changes: those are made by the UI-side calls with the stretcher claimed, never
// by the pull procedure; the tempo is taken over by the pull procedure (that allocates nothing).

#include <vector>

#include "settings/app_settings.h"
#include "tempo/pull_processor.h"
#include "tempo/soundtouch_stream.h"

namespace lirevo {

class SoundTouchProcessor final : public PullProcessor {
  public:
    // Source frames read per fill.
    static constexpr std::size_t kReadFrames = 1024;

    // settings: read in createStream (the [SoundTouch] section); must outlive the processor.
    explicit SoundTouchProcessor(const SoundTouchSettings& settings);
    ~SoundTouchProcessor() override;

    audio::Handle createStream(audio::Handle source, float sampleRate) override;
    void release() override;

    void setRate(float factor) override;
    int algorithm() const override { return static_cast<int>(TempoAlgorithm::SoundTouch); }
    // Where what has been heard stands in the source (the stretcher, the queue and the ring hold
    // audio read ahead of it).
    double position() const override;
    void seek(double seconds) override;

    // The value SoundTouch holds for one of its SETTING_ ids (the options reach it in createStream).
    int soundTouchSetting(int id) const;

  private:
    void speedChangedClaimed() override;
    void pitchChangedClaimed() override;
    bool runningClaimed() const override { return m_source != 0 && !m_read.empty(); }
    bool holdsOutputClaimed() const override;
    bool moveOutputClaimed() override;
    bool fillClaimed() override;
    void beginPullClaimed() override;
    void outputTakenClaimed(std::size_t frames) override;

    const SoundTouchSettings& m_settings;
    SoundTouchStream m_stretch;
    std::vector<float> m_read;   // kReadFrames interleaved source frames
    std::vector<float> m_drain;  // one block out of SoundTouch
    // Source frames (from the start of the source): read, and stood for by the output handed out.
    double m_readFrames = 0.0;               // claimed
    std::atomic<double> m_heardFrames{0.0};  // written claimed, read by position()
    std::atomic<double> m_perOutput{1.0};    // source frames per output frame, as last stretched
    bool m_queueStretched = false;           // claimed: the queue holds output of the stretcher
    bool m_ownsSource = false;               // UI thread: set once createStream succeeded
};

}  // namespace lirevo
