#pragma once
// The effect rules' hold on the audio: applies volume, pitch, tempo and rate to the engine's current
// stream. The DSP groups keep the answers of EffectTarget until the effect chain exists.
// UI thread only, like the engine it drives.

#include "effects/effect_params.h"

namespace lirevo {

class AudioEngine;

class EngineEffectTarget final : public EffectTarget {
  public:
    explicit EngineEffectTarget(AudioEngine& engine) : m_engine(engine) {}

    bool isLive() const override;
    // The effect keys speak their own line, so the engine's "Volume N%" stays silent here.
    void applyVolume(float volume) override;
    void applyPitch(float semitones) override;
    void applyTempo(float percent) override;
    void applyRate(float factor) override;

  private:
    AudioEngine& m_engine;
};

}  // namespace lirevo
