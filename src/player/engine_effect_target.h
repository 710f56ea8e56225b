#pragma once
// The effect rules' hold on the audio: applies volume, pitch, tempo and rate to the engine's current
// stream, and the DSP switches and values to the effect chain on it.
// UI thread only, like the engine it drives.

#include "effects/effect_params.h"

namespace lirevo {

class AudioEngine;
class EffectChain;

class EngineEffectTarget final : public EffectTarget {
  public:
    explicit EngineEffectTarget(AudioEngine& engine) : m_engine(engine) {}
    // The chain comes later than the rules that read its parameter store.
    void setChain(EffectChain* chain) { m_chain = chain; }

    bool isLive() const override;
    // The effect keys speak their own line, so the engine's "Volume N%" stays silent here.
    void applyVolume(float volume) override;
    void applyPitch(float semitones) override;
    void applyTempo(float percent) override;
    void applyRate(float factor) override;
    void applyDspParam(int id, float value) override;
    DspState applyReverbAlgorithm(int algorithm) override;
    DspState applyDspGroup(int group, bool on) override;

  private:
    AudioEngine& m_engine;
    EffectChain* m_chain = nullptr;
};

}  // namespace lirevo
