#pragma once
// What the real-time test and the mixing benchmark share: a source whose reads are slowed down, the
// program's whole effect chain attached to a channel, and a UI-side step that changes one thing the
// mixer plays (position, volume, an effect value, a seek) per call.

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_layer.h"
#include "audio/decode_source.h"
#include "audio/wav_writer.h"
#ifndef LIREVO_REALTIME_NO_CHAIN
#include "effects/effect_chain.h"
#include "effects/effect_params.h"
#include "settings/app_settings.h"
#endif

namespace lirevo::audio::test {

// Another source with every read() delayed: a slow disk or a busy decoder.
class SlowSource final : public DecodeSource {
  public:
    SlowSource(std::unique_ptr<DecodeSource> inner, std::chrono::milliseconds delay)
        : m_inner(std::move(inner)), m_delay(delay) {}
    const SourceInfo& info() const override { return m_inner->info(); }
    std::size_t read(float* out, std::size_t frames) override {
        std::this_thread::sleep_for(m_delay);
        return m_inner->read(out, frames);
    }
    bool seek(double seconds) override { return m_inner->seek(seconds); }
    double position() const override { return m_inner->position(); }
    bool stalled() const override { return m_inner->stalled(); }
    std::vector<std::string> tags(TagKind kind) const override { return m_inner->tags(kind); }

  private:
    std::unique_ptr<DecodeSource> m_inner;
    std::chrono::milliseconds m_delay;
};

#ifndef LIREVO_REALTIME_NO_CHAIN
// The program's effect chain with every group on that this machine can run (3D audio needs the HRTF
// file of the installed data; the convolution reverb gets a short impulse response made here).
class WholeChain {
  public:
    explicit WholeChain(const std::string& dir) : m_irPath(dir + "/impulse.wav") {
        m_settings.dspEffects.echo = true;
        m_settings.dspEffects.eq = true;
        m_settings.dspEffects.compressor = true;
        m_settings.dspEffects.stereoWidth = true;
        m_settings.dspEffects.centerCancel = true;
        m_chain = std::make_unique<EffectChain>(m_params, m_settings,
                                                [](const std::string&, const std::string&) {});
        std::vector<float> impulse(4410);
        for (std::size_t i = 0; i < impulse.size(); ++i) {
            impulse[i] = 0.5f * std::exp(-static_cast<float>(i) / 600.0f) * ((i % 7) == 0 ? 1.0f : -0.3f);
        }
        writeWav16(m_irPath, 44100, 1, impulse);
        std::string error;
        m_settings.dspEffects.convolution = m_chain->loadImpulseResponse(m_irPath, error);
    }

    // Attaches everything to the channel; returns the groups and reverbs that run.
    std::vector<std::string> attach(Handle output) {
        m_chain->attach(output);
        std::vector<std::string> running;
        const struct {
            int group;
            const char* name;
        } groups[] = {{dsp_group::kEcho, "echo"},
                      {dsp_group::kEq, "eq"},
                      {dsp_group::kCompressor, "compressor"},
                      {dsp_group::kStereoWidth, "stereo width"},
                      {dsp_group::kCenterCancel, "center cancel"},
                      {dsp_group::kConvolution, "convolution"},
                      {dsp_group::kSpatial, "3D audio"}};
        for (const auto& g : groups) {
            if (m_chain->setGroup(g.group, true) == DspState::Running) running.push_back(g.name);
        }
        if (m_chain->setReverbAlgorithm(1) == DspState::Running) running.push_back("reverb");
        return running;
    }

    void detach() { m_chain->detach(); }

    // One effect value changed the way the effect keys change it (i counts the calls).
    void change(int i) {
        const struct {
            int id;
            float a, b;
        } changes[] = {
            {param::kEqBass, -6.0f, 6.0f}, {16, 10.0f, 30.0f}, {21, -20.0f, -10.0f}, {26, 80.0f, 120.0f}};
        const auto& c = changes[static_cast<std::size_t>(i) % std::size(changes)];
        const float value = (i / 4) % 2 == 0 ? c.a : c.b;
        m_params.store(c.id, value);
        m_chain->paramChanged(c.id, value);
        m_chain->collectGarbage();
    }

  private:
    std::string m_irPath;
    EffectParamStore m_params;
    AppSettings m_settings;
    std::unique_ptr<EffectChain> m_chain;
};

using TestChain = WholeChain;
#else
// Without the program's chain (the ThreadSanitizer build: its runtime cannot start a binary holding
// the convolver's per-CPU function clones), a gain effect and a DSP procedure stand in for it.
class LayerOnlyChain {
  public:
    explicit LayerOnlyChain(const std::string&) {}
    std::vector<std::string> attach(Handle output) {
        m_output = output;
        m_fx = channelSetFX(output, std::make_unique<Gain>(), 0);
        m_dsp = channelSetDSP(output, &LayerOnlyChain::invert, nullptr, 0);
        return {"gain", "dsp"};
    }
    void detach() {
        if (m_output == 0) return;
        channelRemoveFX(m_output, m_fx);
        channelRemoveDSP(m_output, m_dsp);
        m_output = 0;
    }
    void change(int i) {
        float gain = 0.0f;
        fxGetParameters(m_fx, &gain);
        gain = i % 2 == 0 ? 0.8f : 1.0f;
        fxSetParameters(m_fx, &gain);
    }

  private:
    struct Gain final : BuiltInEffect {
        void process(float* buffer, std::size_t frames, int channels, int) override {
            for (std::size_t i = 0; i < frames * static_cast<std::size_t>(channels); ++i) buffer[i] *= m_gain;
        }
        void reset() override {}
        bool setParameters(const void* p) override {
            m_gain = *static_cast<const float*>(p);
            return true;
        }
        bool getParameters(void* p) const override {
            *static_cast<float*>(p) = m_gain;
            return true;
        }
        float m_gain = 1.0f;
    };
    static void invert(Handle, Handle, float* buffer, std::size_t frames, int channels, void*) {
        for (std::size_t i = 0; i < frames * static_cast<std::size_t>(channels); ++i) buffer[i] = -buffer[i];
    }
    Handle m_output = 0;
    Handle m_fx = 0;
    Handle m_dsp = 0;
};
using TestChain = LayerOnlyChain;
#endif

// One UI-side call on a playing channel, in turn: position and status reads, volume, an effect value,
// and every `seekEvery`-th call a seek within the first `seekSpan` seconds (none when seekSpan is 0).
// Returns false when a call failed.
inline bool uiStep(Handle channel, TestChain* chain, int i, double seekSpan, int seekEvery = 5) {
    if (seekSpan > 0.0 && i % seekEvery == seekEvery - 1) {
        const double seconds = std::fmod(i * 0.37, seekSpan);
        return channelSetPosition(channel, channelSeconds2Bytes(channel, seconds));
    }
    switch (i % 4) {
        case 0:
            return channelGetPosition(channel) >= 0 && channelIsActive(channel) != Activity::Stopped;
        case 1:
            return channelSetAttribute(channel, Attribute::Volume, (i / 4) % 2 == 0 ? 0.6f : 0.9f);
        case 2:
            if (chain != nullptr) chain->change(i / 4);
            return true;
        default: {
            float volume = 0.0f;
            return channelGetLength(channel) != 0 && channelGetAttribute(channel, Attribute::Volume, volume);
        }
    }
}

}  // namespace lirevo::audio::test
