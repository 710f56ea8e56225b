#include "tempo/soundtouch_processor.h"

namespace lirevo {

using audio::Attribute;

audio::Handle SoundTouchProcessor::createStream(audio::Handle source, float sampleRate) {
    release();
    m_source = source;
    m_sampleRate = sampleRate;
    m_stream = audio::tempoCreate(
        source, audio::kFlagFloat | audio::kFlagFreeSource | (m_decodeOutput ? audio::kFlagDecode : 0u));
    if (m_stream == 0) return 0;
    const auto set = [this](Attribute a, float v) { audio::channelSetAttribute(m_stream, a, v); };
    set(Attribute::TempoUseAAFilter, m_settings.antiAliasFilter ? 1.0f : 0.0f);
    set(Attribute::TempoAAFilterLength, static_cast<float>(m_settings.aaFilterLength));
    set(Attribute::TempoUseQuickAlgo, m_settings.quickAlgorithm ? 1.0f : 0.0f);
    set(Attribute::TempoSequenceMs, static_cast<float>(m_settings.sequenceMs));
    set(Attribute::TempoSeekWindowMs, static_cast<float>(m_settings.seekWindowMs));
    set(Attribute::TempoOverlapMs, static_cast<float>(m_settings.overlapMs));
    set(Attribute::TempoPreventClick, m_settings.preventClick ? 1.0f : 0.0f);
    set(Attribute::TempoPercent, m_tempo);
    set(Attribute::TempoPitch, m_pitch);
    set(Attribute::TempoFreq, m_rate * m_sampleRate);
    return m_stream;
}

void SoundTouchProcessor::release() {
    // The tempo stream frees its source with itself.
    if (m_stream != 0) audio::streamFree(m_stream);
    m_stream = 0;
    m_source = 0;
}

void SoundTouchProcessor::setTempo(float percent) {
    m_tempo = percent;
    if (m_stream) audio::channelSetAttribute(m_stream, Attribute::TempoPercent, percent);
}

void SoundTouchProcessor::setPitch(float semitones) {
    m_pitch = semitones;
    if (m_stream) audio::channelSetAttribute(m_stream, Attribute::TempoPitch, semitones);
}

void SoundTouchProcessor::setRate(float factor) {
    m_rate = factor;
    if (m_stream) audio::channelSetAttribute(m_stream, Attribute::TempoFreq, factor * m_sampleRate);
}

double SoundTouchProcessor::length() const {
    if (!m_stream) return 0.0;
    const std::int64_t bytes = audio::channelGetLength(m_stream);
    return bytes < 0 ? 0.0 : audio::channelBytes2Seconds(m_stream, bytes);
}

double SoundTouchProcessor::position() const {
    if (!m_stream) return 0.0;
    const std::int64_t bytes = audio::channelGetPosition(m_stream);
    return bytes < 0 ? 0.0 : audio::channelBytes2Seconds(m_stream, bytes);
}

void SoundTouchProcessor::seek(double seconds) {
    if (!m_stream) return;
    audio::channelSetPosition(m_stream, audio::channelSeconds2Bytes(m_stream, seconds), true);
}

}  // namespace lirevo
