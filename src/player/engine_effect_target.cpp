/*
 * Applies effect values to the engine's current output stream or to the effect chain, skipping any
 * that cannot apply now. Pitch needs an active tempo processor. Tempo also needs a stream that is
 * not live, and rate needs a non-live stream. The DSP calls fall back to the base EffectTarget
 * until a chain is set.
 */
#include "player/engine_effect_target.h"

#include "effects/effect_chain.h"
#include "engine/audio_engine.h"

namespace lirevo {

bool EngineEffectTarget::isLive() const {
    // A live flag left over without an output stream does not count.
    return m_engine.state().outputStream != 0 && m_engine.state().isLive;
}

void EngineEffectTarget::applyVolume(float volume) {
    m_engine.setVolume(volume, Announce::No);
}

void EngineEffectTarget::applyPitch(float semitones) {
    TempoProcessor* p = m_engine.processor();
    if (m_engine.state().outputStream && p && p->isActive()) p->setPitch(semitones);
}

void EngineEffectTarget::applyTempo(float percent) {
    TempoProcessor* p = m_engine.processor();
    if (m_engine.state().outputStream && !m_engine.state().isLive && p && p->isActive()) p->setTempo(percent);
}

// The rate plays the source faster or slower as a whole (pitch with it): the output's sample rate.
void EngineEffectTarget::applyRate(float factor) {
    const PlaybackState& state = m_engine.state();
    if (!state.outputStream || state.isLive) return;
    // The new frequency is factor times the source rate: 1.25 × 44100 gives 55125 Hz.
    audio::channelSetAttribute(state.outputStream, audio::Attribute::Freq, factor * state.sourceRate);
}

void EngineEffectTarget::applyDspParam(int id, float value) {
    if (m_chain) m_chain->paramChanged(id, value);
}

DspState EngineEffectTarget::applyReverbAlgorithm(int algorithm) {
    // With no chain, the base class answers.
    return m_chain ? m_chain->setReverbAlgorithm(algorithm) : EffectTarget::applyReverbAlgorithm(algorithm);
}

DspState EngineEffectTarget::applyDspGroup(int group, bool on) {
    return m_chain ? m_chain->setGroup(group, on) : EffectTarget::applyDspGroup(group, on);
}

}  // namespace lirevo
