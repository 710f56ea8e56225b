/*
 * Makes Rubber Band's real-time stretcher give an output exactly as long as the input times the
 * time ratio. configure builds the stretcher and its fixed silence and sink buffers. reset primes
 * it with the start pad of silence and sets the start delay as output to drop. push feeds source
 * audio and adds up how much output it owes; pull drops the start delay, then hands out audio.
 * After the final push, pull feeds silence until the owed count is met. With no stretcher, every
 * call returns early.
 */
#include "tempo/rubberband_stretch.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace lirevo {

using RubberBand::RubberBandStretcher;

RubberBandStretch::RubberBandStretch() = default;
RubberBandStretch::~RubberBandStretch() = default;

bool RubberBandStretch::configure(int channels, int sampleRate, Engine engine, std::size_t maxBlock) {
    // Dropped first so that a failed configure leaves configured() false.
    m_stretcher.reset();
    if (channels < 1 || sampleRate < 1000 || maxBlock == 0) return false;
    RubberBandStretcher::Options options = RubberBandStretcher::OptionProcessRealTime;
    if (engine == Engine::Finer) {
        options |= RubberBandStretcher::OptionEngineFiner;
    } else {
        // R2's cheap pitch path; R3 has one pitch method.
        options |= RubberBandStretcher::OptionEngineFaster | RubberBandStretcher::OptionPitchHighSpeed;
    }
    // The formant choice made by the last setTransposeSemitones carries over into the new
    // stretcher.
    if (m_formants) options |= RubberBandStretcher::OptionFormantPreserved;
    try {
        m_stretcher = std::make_unique<RubberBandStretcher>(static_cast<std::size_t>(sampleRate),
                                                            static_cast<std::size_t>(channels), options);
        m_stretcher->setMaxProcessSize(maxBlock);
    } catch (...) {
        m_stretcher.reset();
        return false;
    }
    m_engine = engine;
    m_channels = channels;
    m_maxBlock = maxBlock;
    // Silence is one buffer shared by every channel; the sink gets maxBlock frames per channel.
    // Both fit one process or retrieve call of at most maxBlock frames.
    m_silence = std::make_unique<float[]>(maxBlock);
    m_silencePointers = std::make_unique<const float*[]>(channels);
    m_sink = std::make_unique<float[]>(maxBlock * channels);
    m_sinkPointers = std::make_unique<float*[]>(channels);
    for (int c = 0; c < channels; ++c) {
        m_silencePointers[c] = m_silence.get();
        m_sinkPointers[c] = m_sink.get() + c * maxBlock;
    }
    reset();
    return true;
}

void RubberBandStretch::setTransposeSemitones(float semitones, float tonalityLimit) {
    m_tonalityLimit = std::max(tonalityLimit, 0.0f);
    // Any positive limit selects formant preservation; zero or negative selects formant shifting.
    m_formants = m_tonalityLimit > 0.0f;
    if (!m_stretcher) return;
    // The pitch scale is 2^(semitones/12): +12 gives 2.0 and -7 gives about 0.667.
    m_stretcher->setPitchScale(std::exp2(static_cast<double>(semitones) / 12.0));
    m_stretcher->setFormantOption(m_formants ? RubberBandStretcher::OptionFormantPreserved
                                             : RubberBandStretcher::OptionFormantShifted);
}

void RubberBandStretch::setTimeRatio(double ratio) {
    // It calls Rubber Band only when the ratio really changes, so setting it on every block costs
    // nothing while the speed holds.
    if (m_stretcher && m_stretcher->getTimeRatio() != ratio) m_stretcher->setTimeRatio(ratio);
}

void RubberBandStretch::reset() {
    if (!m_stretcher) return;
    m_stretcher->reset();
    m_final = false;
    m_discard = 0;
    m_dueFrames = 0.0;
    m_madeFrames = 0.0;
    // These are read after the reset, so they reflect the ratio and pitch already set.
    m_startPad = m_stretcher->getPreferredStartPad();
    m_startDelay = m_stretcher->getStartDelay();
    pushSilence(m_startPad);
    m_discard = m_startDelay;
}

void RubberBandStretch::pushSilence(std::size_t frames) {
    while (frames > 0) {
        const std::size_t n = std::min(frames, m_maxBlock);
        m_stretcher->process(m_silencePointers.get(), n, false);
        frames -= n;
    }
}

void RubberBandStretch::push(const float* const* input, std::size_t frames, bool final) {
    if (!m_stretcher || m_final) return;
    frames = std::min(frames, m_maxBlock);
    if (frames > 0) {
        m_stretcher->process(input, frames, false);
        // The owed output grows at each block's own ratio: 1024 frames at ratio 0.5 add 512.
        m_dueFrames += static_cast<double>(frames) * m_stretcher->getTimeRatio();
    }
    // Once final is set, later pushes are ignored until reset().
    m_final = final;
}

std::size_t RubberBandStretch::pull(float* const* output, std::size_t maxFrames) {
    if (!m_stretcher) return 0;
    const auto due = static_cast<std::size_t>(std::llround(m_dueFrames));
    const auto made = static_cast<std::size_t>(m_madeFrames);
    if (m_final && made >= due) return 0;
    // Bounded: each round either drops or hands out output, or (after the last input) pushes a block
    // of silence that carries the tail of the real audio out.
    for (int round = 0; round < 256; ++round) {
        const int available = m_stretcher->available();
        if (available <= 0) {
            if (!m_final) return 0;
            pushSilence(m_maxBlock);
            continue;
        }
        if (m_discard > 0) {
            const std::size_t n = std::min({m_discard, m_maxBlock, static_cast<std::size_t>(available)});
            // Dropped frames go into the sink, and only the count actually retrieved comes off
            // m_discard.
            m_discard -= m_stretcher->retrieve(m_sinkPointers.get(), n);
            continue;
        }
        if (maxFrames == 0) return 0;
        std::size_t n = std::min(maxFrames, static_cast<std::size_t>(available));
        // After the final push this caps the output at the owed count. Output made from padding
        // silence past that count is never handed out.
        if (m_final) n = std::min(n, due - made);
        const std::size_t got = m_stretcher->retrieve(output, n);
        m_madeFrames += static_cast<double>(got);
        return got;
    }
    return 0;
}

bool RubberBandStretch::finished() const {
    return !m_stretcher || (m_final && m_madeFrames >= static_cast<double>(std::llround(m_dueFrames)));
}

}  // namespace lirevo
