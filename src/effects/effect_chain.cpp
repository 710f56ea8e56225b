/*
 * Builds and manages the effects attached to one output channel of the audio layer. Free mapping
 * functions turn the shared parameter store into each effect's parameter struct. LayerEffect wraps
 * a DSP class so the layer can run it and exchange those structs; the procedure effects refuse
 * that exchange and read the store on every block instead. EffectChain::attach adds the reverb
 * chosen in the settings, then each wanted group, and keeps the layer's handles in Handles.
 * paramChanged later pushes table values into running built-in effects by reading their parameters
 * back and overwriting only the fields the table owns. The canceller, convolver slot and renderer
 * outlive any one output and are handed to effects by reference.
 */
#include "effects/effect_chain.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "effects/builtin/compressor.h"
#include "effects/builtin/dx_reverb.h"
#include "effects/builtin/echo.h"
#include "effects/builtin/freeverb.h"
#include "effects/builtin/gain_stage.h"
#include "effects/builtin/i3dl2_reverb.h"
#include "effects/builtin/peaking_eq.h"
#include "effects/procedures/center_canceller.h"
#include "effects/procedures/convolver.h"
#include "effects/procedures/stereo_width.h"
#include "effects/spatial/spatial_renderer.h"
#include "settings/app_settings.h"
#include "settings/localization.h"

namespace lirevo {

namespace {

// Every effect of the chain shares the priority; the attach order fixes the processing order.
constexpr int kChainPriority = 0;

// ---- Parameter mapping: the table's values to each effect's own parameters ----------------------

FreeverbParams freeverbParams(const EffectParamStore& p) {
    FreeverbParams f;
    // The mix value is divided by 100 and then split. For example, 50 gives mix 0.5, so dryMix is
    // 0.5 and wetMix is 1.5, because the wet side is scaled by 3.
    const float mix = p.load(4) / 100.0f;
    f.dryMix = 1.0f - mix;
    f.wetMix = mix * 3.0f;
    f.roomSize = p.load(5) / 100.0f;
    f.damp = p.load(6) / 100.0f;
    // Width, mode and channel are fixed here. updateReverb never writes them, so they keep these
    // values for as long as the reverb is attached.
    f.width = 1.0f;
    f.mode = 0;
    f.channel = kAllChannels;
    return f;
}

DxReverbParams dxReverbParams(const EffectParamStore& p) {
    DxReverbParams d;
    d.inGain = 0.0f;
    d.reverbMix = p.load(9);
    d.reverbTime = p.load(7);
    // Ids 7 and 9 and kDx8HfRatio go through unscaled; the gain is fixed at 0.
    d.highFreqRtRatio = p.load(param::kDx8HfRatio);
    return d;
}

I3dl2ReverbParams i3dl2Params(const EffectParamStore& p) {
    // Only room, decayTime, diffusion and density come from the table. Every other field is a
    // fixed constant that updateReverb leaves untouched on a running reverb.
    I3dl2ReverbParams r;
    r.room = static_cast<int>(p.load(10));
    r.roomHF = 0;
    r.roomRolloffFactor = 0.0f;
    r.decayTime = p.load(11);
    r.decayHFRatio = 0.83f;
    r.reflections = -2602;
    r.reflectionsDelay = 0.007f;
    r.reverb = 200;
    r.reverbDelay = 0.011f;
    r.diffusion = p.load(12);
    r.density = p.load(13);
    r.hfReference = 5000.0f;
    return r;
}

EchoParams echoParams(const EffectParamStore& p) {
    EchoParams e;
    // The delay is divided by 1000 and the two percentages by 100. For example, ids 14, 15 and 16
    // at 250, 40 and 30 give delay 0.25, feedback 0.4, dryMix 0.7 and wetMix 0.3.
    const float mix = p.load(16) / 100.0f;
    e.dryMix = 1.0f - mix;
    e.wetMix = mix;
    e.feedback = p.load(15) / 100.0f;
    e.delay = p.load(14) / 1000.0f;
    e.stereo = true;
    e.channel = kAllChannels;
    return e;
}

GainParams preampParams(const EffectParamStore& p) {
    // Decibels become a linear factor by 10^(dB/20): 0 gives 1.0, 6 gives about 1.995 and -6 gives
    // about 0.501.
    return {std::pow(10.0f, p.load(17) / 20.0f), kAllChannels};
}

// band: 0 bass, 1 mid, 2 treble.
PeakEqParams bandParams(const EffectParamStore& p, const AppSettings& s, int band) {
    // The centre frequencies come from the app settings, not the parameter store. A changed centre
    // therefore reaches a running band only when that band's gain id next changes and updateEq
    // reapplies both fields.
    const double centres[] = {s.advanced.eqBassFreq, s.advanced.eqMidFreq, s.advanced.eqTrebleFreq};
    PeakEqParams b;
    b.band = 0;
    b.bandwidth = 2.5f;
    b.q = 0.0f;
    b.center = static_cast<float>(centres[band]);
    // The gain ids are consecutive from kEqBass, so band 0, 1 and 2 read kEqBass, kEqBass + 1 and
    // kEqBass + 2.
    b.gain = p.load(param::kEqBass + band);
    b.channel = kAllChannels;
    return b;
}

CompressorParams compressorParams(const EffectParamStore& p) {
    CompressorParams c;
    c.gain = p.load(25);
    c.threshold = p.load(21);
    c.ratio = p.load(22);
    c.attack = p.load(23);
    c.release = p.load(24);
    c.channel = kAllChannels;
    return c;
}

SpatialParams spatialParams(const EffectParamStore& p) {
    // The store is read fresh on each call. SpatialEffect calls this once per processed block, so
    // a change to any of these ids takes effect at the next block with no push from paramChanged.
    return {p.load(30), p.load(31), p.load(param::kSpatialRotation), p.load(35), p.load(36), p.load(37)};
}

// ---- The layer's built-in effects over our DSP classes ------------------------------------------

template <class Dsp, class Params>
class LayerEffect final : public audio::BuiltInEffect {
  public:
    // The DSP is prepared for the output's rate and channel count before it receives its first
    // parameters.
    LayerEffect(const Params& params, int rate, int channels) {
        m_dsp.prepare(rate, channels);
        m_dsp.setParameters(params);
    }
    void process(float* buffer, std::size_t frames, int channels, int rate) override {
        m_dsp.process(buffer, frames, channels, rate);
    }
    void reset() override { m_dsp.reset(); }
    // The pointer is taken to be a Params of this wrapper's own type. updateRunning keeps to this
    // rule because it reads and writes one struct type per handle.
    bool setParameters(const void* params) override {
        m_dsp.setParameters(*static_cast<const Params*>(params));
        return true;
    }
    bool getParameters(void* params) const override {
        *static_cast<Params*>(params) = m_dsp.parameters();
        return true;
    }

  private:
    Dsp m_dsp;
};

// Our own procedures: they read their values from the store once per call. The layer resets them
// when the stream is flushed (a seek), so no audio from before the seek comes back.
class ProcedureEffect : public audio::BuiltInEffect {
  public:
    // Both refuse, so a parameter read through updateRunning cannot succeed on these effects.
    // Their values reach them only through the store reads inside process().
    bool setParameters(const void*) override { return false; }
    bool getParameters(void*) const override { return false; }
};

class WidthEffect final : public ProcedureEffect {
  public:
    explicit WidthEffect(const EffectParamStore& p) : m_p(p) {}
    void process(float* buffer, std::size_t frames, int channels, int) override {
        // The width is re-read on every block; for example, a stored 150 is applied as 1.5.
        applyStereoWidth(buffer, frames, channels, m_p.load(26) / 100.0f);
    }
    void reset() override {}

  private:
    const EffectParamStore& m_p;
};

class CenterEffect final : public ProcedureEffect {
  public:
    CenterEffect(const EffectParamStore& p, CenterCanceller& c) : m_p(p), m_canceller(c) {}
    void process(float* buffer, std::size_t frames, int channels, int) override {
        // The canceller is shared with EffectChain, which keeps it across attaches and resets it
        // before each one.
        m_canceller.process(buffer, frames, channels, m_p.load(27) / 100.0f);
    }
    void reset() override { m_canceller.reset(); }

  private:
    const EffectParamStore& m_p;
    CenterCanceller& m_canceller;
};

class ConvolutionEffect final : public ProcedureEffect {
  public:
    ConvolutionEffect(const EffectParamStore& p, ConvolverSlot& slot, int rate)
        : m_p(p), m_slot(slot), m_rate(rate) {}
    void process(float* buffer, std::size_t frames, int channels, int) override {
        // The first value is scaled by 100 (80 becomes 0.8); id 29 is passed through unscaled.
        m_slot.process(buffer, frames, channels, m_p.load(28) / 100.0f, m_p.load(29));
    }
    // Called by the thread rendering the channel at the start of a block after a flush: no other
    // thread is inside the convolver then, and prepare() only clears.
    void reset() override { m_slot.prepareForAttach(m_rate); }

  private:
    const EffectParamStore& m_p;
    ConvolverSlot& m_slot;
    int m_rate;
};

class SpatialEffect final : public ProcedureEffect {
  public:
    SpatialEffect(const EffectParamStore& p, SpatialRenderer& r) : m_p(p), m_renderer(r) {}
    // The mixing thread may hand over any number of frames; the renderer works through them in
    // pieces its queue can hold.
    void process(float* buffer, std::size_t frames, int channels, int) override {
        m_renderer.process(buffer, frames, channels, spatialParams(m_p));
    }
    void reset() override {}

  private:
    const EffectParamStore& m_p;
    SpatialRenderer& m_renderer;
};

bool isSpatialParam(int id) {
    // These are the ids of SpatialEffect's parameters, read per block. paramChanged stops on them
    // after passing two of them to the renderer's setters.
    return id >= 30 && id <= 37;
}

// A change reaches a running effect as its parameters read back with the table's fields written over
// them (assign copies those fields from `want`), so what the table does not own keeps its value.
template <class Params, class Assign>
void updateRunning(audio::Handle fx, const Params& want, Assign assign) {
    Params current;
    // A zero handle, meaning the group is not attached, or a refused read leaves the effect
    // untouched. The new value then only sits in the store until the effect is next built.
    if (!fx || !audio::fxGetParameters(fx, &current)) return;
    assign(current, want);
    // The whole struct is written back, carrying the read-back values for every field that assign
    // did not copy.
    audio::fxSetParameters(fx, &current);
}

}  // namespace

// The handles of what is attached to the current output; 0: not attached.
struct EffectChain::Handles {
    audio::Handle reverb = 0;
    audio::Handle echo = 0;
    audio::Handle preamp = 0;
    // Indexed by band, in the same order as bandParams: 0 bass, 1 mid, 2 treble.
    audio::Handle bands[3] = {0, 0, 0};
    audio::Handle compressor = 0;
    audio::Handle width = 0;
    audio::Handle center = 0;
    audio::Handle convolution = 0;
    audio::Handle spatial = 0;
};

// An empty hrtfPath picks the renderer's default constructor. The canceller is not made here;
// attachGroup creates it the first time centre cancel is switched on.
EffectChain::EffectChain(const EffectParamStore& params, AppSettings& settings,
                         std::function<void(const std::string&, const std::string&)> showError,
                         std::string hrtfPath)
    : m_params(params),
      m_settings(settings),
      m_showError(std::move(showError)),
      m_handles(std::make_unique<Handles>()),
      m_convolver(std::make_unique<ConvolverSlot>()),
      m_spatial(hrtfPath.empty() ? std::make_unique<SpatialRenderer>()
                                 : std::make_unique<SpatialRenderer>(hrtfPath)) {}

EffectChain::~EffectChain() {
    // The attached procedure effects hold references to the canceller, convolver slot and
    // renderer. Those members are destroyed only after this body, so the effects are removed from
    // the output first.
    detach();
}

// Reverb and unknown groups answer false. The reverb is never attached through attachGroup; attach
// adds it by the reverb algorithm instead.
bool EffectChain::groupWanted(int group) const {
    const DspEffectsSettings& d = m_settings.dspEffects;
    switch (group) {
        case dsp_group::kEcho:
            return d.echo;
        case dsp_group::kEq:
            return d.eq;
        case dsp_group::kCompressor:
            return d.compressor;
        case dsp_group::kStereoWidth:
            return d.stereoWidth;
        case dsp_group::kCenterCancel:
            return d.centerCancel;
        case dsp_group::kConvolution:
            return d.convolution;
        case dsp_group::kSpatial:
            return d.spatialAudio;
        default:
            return false;
    }
}

void EffectChain::attach(audio::Handle output) {
    // Clears anything hanging on a previous output, so calling attach twice never leaves effects
    // on two channels.
    detach();
    m_output = output;
    if (!output) return;
    audio::ChannelInfo info;
    // If the layer gives no info or a zero rate, the rate and channel count from the last output
    // are kept, or 44100 and 2 if there was none.
    if (audio::channelGetInfo(output, info) && info.freq > 0) {
        m_rate = info.freq;
        m_channels = info.channels;
    }
    // Both renderer flags are taken from the store before any group attaches, so the renderer
    // matches the current settings when it is prepared.
    m_spatial->setSurround(m_params.load(param::kSpatialMode) >= 0.5f);
    m_spatial->setRearCenter(m_params.load(param::kSpatialRearSpeaker) >= 0.5f);
    const int algorithm = std::clamp(m_settings.effects.reverbAlgorithm, 0, 3);
    // The reverb is attached before every group, and the groups follow in id order, which with
    // equal priority sets the processing order.
    if (algorithm > 0) attachReverb(algorithm);
    for (int group = dsp_group::kEcho; group < kDspGroupCount; ++group) {
        // Only a failed 3D group is switched off in the settings, so the next attach does not try
        // and report the same error again. Other groups that fail stay wanted.
        if (groupWanted(group) && !attachGroup(group) && group == dsp_group::kSpatial)
            m_settings.dspEffects.spatialAudio = false;
    }
}

void EffectChain::detach() {
    // Without an output there is nothing to remove from the layer, but the handles and reverb
    // state are still cleared below.
    if (m_output) {
        if (m_reverbAttached) audio::channelRemoveFX(m_output, m_handles->reverb);
        for (int group = dsp_group::kEcho; group < kDspGroupCount; ++group) detachGroup(group);
    }
    *m_handles = Handles{};
    m_reverbAttached = 0;
    m_output = 0;
}

bool EffectChain::attachReverb(int algorithm) {
    std::unique_ptr<audio::BuiltInEffect> effect;
    // Algorithm 1 is Freeverb, 2 the DX reverb and 3 the I3DL2 reverb. Any other value attaches
    // nothing.
    switch (algorithm) {
        case 1:
            effect = std::make_unique<LayerEffect<Freeverb, FreeverbParams>>(freeverbParams(m_params), m_rate,
                                                                             m_channels);
            break;
        case 2:
            effect = std::make_unique<LayerEffect<DxReverb, DxReverbParams>>(dxReverbParams(m_params), m_rate,
                                                                             m_channels);
            break;
        case 3:
            effect = std::make_unique<LayerEffect<I3dl2Reverb, I3dl2ReverbParams>>(i3dl2Params(m_params),
                                                                                   m_rate, m_channels);
            break;
        default:
            return false;
    }
    m_handles->reverb = audio::channelSetFX(m_output, std::move(effect), kChainPriority);
    // The attached algorithm is recorded only when the layer returned a handle. updateReverb
    // relies on it to decide which ids apply.
    m_reverbAttached = m_handles->reverb ? algorithm : 0;
    return m_handles->reverb != 0;
}

bool EffectChain::attachGroup(int group) {
    Handles& h = *m_handles;
    const auto set = [this](std::unique_ptr<audio::BuiltInEffect> effect) {
        return audio::channelSetFX(m_output, std::move(effect), kChainPriority);
    };
    switch (group) {
        case dsp_group::kEcho:
            // A group that is already attached keeps its effect and reports success, so calling
            // this twice adds nothing.
            if (!h.echo)
                h.echo = set(std::make_unique<LayerEffect<Echo, EchoParams>>(echoParams(m_params), m_rate,
                                                                             m_channels));
            return h.echo != 0;
        case dsp_group::kEq:
            if (!h.preamp) {
                // The preamp is attached before the three bands. Success is judged by the preamp
                // handle alone; a band whose handle stayed 0 is skipped by updateRunning.
                h.preamp = set(std::make_unique<LayerEffect<GainStage, GainParams>>(preampParams(m_params),
                                                                                    m_rate, m_channels));
                for (int band = 0; band < 3; ++band)
                    h.bands[band] = set(std::make_unique<LayerEffect<PeakingEq, PeakEqParams>>(
                        bandParams(m_params, m_settings, band), m_rate, m_channels));
            }
            return h.preamp != 0;
        case dsp_group::kCompressor:
            if (!h.compressor)
                h.compressor = set(std::make_unique<LayerEffect<Compressor, CompressorParams>>(
                    compressorParams(m_params), m_rate, m_channels));
            return h.compressor != 0;
        case dsp_group::kStereoWidth:
            if (!h.width) h.width = set(std::make_unique<WidthEffect>(m_params));
            return h.width != 0;
        case dsp_group::kCenterCancel:
            if (!h.center) {
                // Made on first use: it plans two large FFTs.
                if (!m_canceller) m_canceller = std::make_unique<CenterCanceller>();
                m_canceller->reset();  // nothing of the last stream or the last time it was on
                h.center = set(std::make_unique<CenterEffect>(m_params, *m_canceller));
            }
            return h.center != 0;
        case dsp_group::kConvolution:
            if (!h.convolution) {
                // The slot is cleared for the current rate before the effect is attached, so it
                // starts without audio from an earlier stream.
                m_convolver->prepareForAttach(m_rate);
                h.convolution = set(std::make_unique<ConvolutionEffect>(m_params, *m_convolver, m_rate));
            }
            return h.convolution != 0;
        case dsp_group::kSpatial:
            if (!h.spatial) {
                // A renderer that cannot prepare attaches nothing. Its error, when not empty, goes
                // to the message box callback.
                if (!m_spatial->prepare(m_rate)) {
                    const std::string error = m_spatial->lastError();
                    if (!error.empty() && m_showError) m_showError(error, "3D Audio Error");
                    return false;
                }
                h.spatial = set(std::make_unique<SpatialEffect>(m_params, *m_spatial));
            }
            return h.spatial != 0;
        default:
            return false;
    }
}

void EffectChain::detachGroup(int group) {
    Handles& h = *m_handles;
    const auto remove = [this](audio::Handle& fx) {
        if (fx && m_output) audio::channelRemoveFX(m_output, fx);
        fx = 0;
    };
    switch (group) {
        case dsp_group::kEcho:
            remove(h.echo);
            break;
        case dsp_group::kEq:
            remove(h.preamp);
            for (audio::Handle& band : h.bands) remove(band);
            break;
        case dsp_group::kCompressor:
            remove(h.compressor);
            break;
        case dsp_group::kStereoWidth:
            remove(h.width);
            break;
        case dsp_group::kCenterCancel:
            remove(h.center);
            break;
        case dsp_group::kConvolution:
            remove(h.convolution);
            break;
        case dsp_group::kSpatial:
            remove(h.spatial);
            break;
        default:
            break;
    }
}

DspState EffectChain::setGroup(int group, bool on) {
    // The reverb group and ids outside the table answer Off; the reverb is switched through
    // setReverbAlgorithm instead.
    if (group <= dsp_group::kReverb || group >= kDspGroupCount) return DspState::Off;
    if (!on) {
        // Detaching an unattached group is harmless because detachGroup skips zero handles.
        detachGroup(group);
        return DspState::Off;
    }
    if (!m_output) {
        // Nothing plays: 3D audio is checked now, so the user hears at once when it cannot run.
        if (group == dsp_group::kSpatial && !m_spatial->prepare(m_rate)) {
            const std::string error = m_spatial->lastError();
            if (!error.empty() && m_showError) m_showError(error, "3D Audio Error");
            return DspState::Off;
        }
        // Other groups report Running with no stream. attach builds them from the settings when
        // the next output arrives.
        return DspState::Running;
    }
    return attachGroup(group) ? DspState::Running : DspState::Off;
}

DspState EffectChain::setReverbAlgorithm(int algorithm) {
    // The current reverb is removed first even when the same algorithm is asked for again, so a
    // repeat call rebuilds it with the store's current values.
    if (m_output && m_reverbAttached) {
        audio::channelRemoveFX(m_output, m_handles->reverb);
        m_handles->reverb = 0;
        m_reverbAttached = 0;
    }
    if (algorithm <= 0 || algorithm > 3) return DspState::Off;
    // With no output the algorithm counts as running; attach later takes the algorithm from the
    // settings, not from this argument.
    if (!m_output) return DspState::Running;
    return attachReverb(algorithm) ? DspState::Running : DspState::Off;
}

void EffectChain::paramChanged(int id, float value) {
    // The two renderer flags are updated even with no output, so a later attach and prepare use
    // the new mode.
    if (id == param::kSpatialMode) m_spatial->setSurround(value >= 0.5f);
    if (id == param::kSpatialRearSpeaker) m_spatial->setRearCenter(value >= 0.5f);
    if (!m_output || isSpatialParam(id)) return;  // the procedures read the store themselves
    const Handles& h = *m_handles;
    // The ranges route ids to their groups: 4 to 13 reverb, 14 to 16 echo, 17 to 20 EQ, 21 to 25
    // compressor. Ids 26 to 29 match no range because their procedures read the store themselves.
    if (id >= 4 && id <= 13) {
        updateReverb(id);
    } else if (id >= 14 && id <= 16) {
        updateRunning(h.echo, echoParams(m_params), [](EchoParams& p, const EchoParams& w) {
            p.dryMix = w.dryMix;
            p.wetMix = w.wetMix;
            p.feedback = w.feedback;
            p.delay = w.delay;
        });
    } else if (id >= 17 && id <= 20) {
        updateEq(id);
    } else if (id >= 21 && id <= 25) {
        updateRunning(h.compressor, compressorParams(m_params),
                      [](CompressorParams& p, const CompressorParams& w) {
                          p.gain = w.gain;
                          p.threshold = w.threshold;
                          p.ratio = w.ratio;
                          p.attack = w.attack;
                          p.release = w.release;
                      });
    }
}

// A reverb parameter reaches the running reverb only when it belongs to the attached algorithm.
void EffectChain::updateReverb(int id) {
    const audio::Handle fx = m_handles->reverb;
    // For example, id 8 while Freeverb (algorithm 1) is attached does nothing. The DX reverb picks
    // the value up from the store when attachReverb next builds it.
    if (m_reverbAttached == 1 && id >= 4 && id <= 6) {
        updateRunning(fx, freeverbParams(m_params), [](FreeverbParams& p, const FreeverbParams& w) {
            p.dryMix = w.dryMix;
            p.wetMix = w.wetMix;
            p.roomSize = w.roomSize;
            p.damp = w.damp;
        });
    } else if (m_reverbAttached == 2 && id >= 7 && id <= 9) {
        updateRunning(fx, dxReverbParams(m_params), [](DxReverbParams& p, const DxReverbParams& w) {
            p.reverbMix = w.reverbMix;
            p.reverbTime = w.reverbTime;
            p.highFreqRtRatio = w.highFreqRtRatio;
        });
    } else if (m_reverbAttached == 3 && id >= 10 && id <= 13) {
        updateRunning(fx, i3dl2Params(m_params), [](I3dl2ReverbParams& p, const I3dl2ReverbParams& w) {
            p.room = w.room;
            p.decayTime = w.decayTime;
            p.diffusion = w.diffusion;
            p.density = w.density;
        });
    }
}

void EffectChain::updateEq(int id) {
    const Handles& h = *m_handles;
    // Id 17 changes only the preamp's gain, recomputed through preampParams.
    if (id == 17) {
        updateRunning(h.preamp, preampParams(m_params),
                      [](GainParams& p, const GainParams& w) { p.gain = w.gain; });
        return;
    }
    const int band = id - param::kEqBass;
    // Any id outside the three gain ids past kEqBass is ignored.
    if (band < 0 || band > 2) return;
    updateRunning(h.bands[band], bandParams(m_params, m_settings, band),
                  [](PeakEqParams& p, const PeakEqParams& w) {
                      p.center = w.center;
                      p.gain = w.gain;
                  });
}

bool EffectChain::loadImpulseResponse(const std::string& path, std::string& error) {
    // The file is opened as a decoding stream of float samples, so channelGetLength counts bytes
    // of interleaved floats.
    const audio::Handle stream = audio::streamCreateFile(path, audio::kFlagDecode | audio::kFlagFloat);
    if (!stream) {
        error = Translate("The impulse response file could not be opened.");
        return false;
    }
    audio::ChannelInfo info;
    const std::int64_t bytes = audio::channelGetLength(stream);
    // Zero channels, a zero rate, an empty length or more than kImpulseMaxBytes is rejected before
    // any buffer is allocated; the stream is freed on this path too.
    if (!audio::channelGetInfo(stream, info) || info.channels <= 0 || info.freq <= 0 || bytes <= 0 ||
        static_cast<std::uint64_t>(bytes) > kImpulseMaxBytes) {
        audio::streamFree(stream);
        error = Translate(bytes > 0 ? "The impulse response file is too large."
                                    : "The impulse response file could not be read.");
        return false;
    }
    // Read it all, then split the channels: the left response is channel 0, the right channel 1.
    std::vector<float> data(static_cast<std::size_t>(bytes) / sizeof(float));
    std::size_t got = 0;
    int idle = 0;
    while (got < data.size()) {
        const std::int64_t n =
            audio::channelGetData(stream, data.data() + got, (data.size() - got) * sizeof(float));
        // A negative reply ends reading; whatever was decoded so far is still used.
        if (n < 0) break;
        if (n == 0) {
            // Nothing decoded yet; a file that stays silent this long is broken.
            if (++idle > 5000) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        idle = 0;
        got += static_cast<std::size_t>(n) / sizeof(float);
    }
    audio::streamFree(stream);
    // For example, 12000 floats from a 6-channel file give 2000 frames. Only channels 0 and 1 are
    // kept below; a mono file fills only the left response.
    const std::size_t frames = got / static_cast<std::size_t>(info.channels);
    if (frames == 0) {
        error = Translate("The impulse response file could not be read.");
        return false;
    }
    ImpulseResponse ir;
    ir.sampleRate = info.freq;
    ir.channels = std::min(info.channels, 2);
    ir.left.resize(frames);
    if (ir.channels == 2) ir.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        ir.left[i] = data[i * static_cast<std::size_t>(info.channels)];
        if (ir.channels == 2) ir.right[i] = data[i * static_cast<std::size_t>(info.channels) + 1];
    }
    std::unique_ptr<Convolver> convolver = Convolver::create(ir, error);
    // On failure Convolver::create has filled in `error`, and the slot keeps its old response.
    if (!convolver) return false;
    // The new convolver is prepared for the current output's rate before it goes into the slot.
    convolver->prepare(m_rate);
    m_convolver->install(std::move(convolver));
    // The path is remembered only after the new response was installed.
    m_settings.dspEffects.convolutionIR = path;
    return true;
}

bool EffectChain::takeSpatialFailure(std::string& text) {
    if (!m_spatial->takeFailure(text)) return false;
    // Only the 3D effect is removed; the spatialAudio switch in the settings is left for the
    // caller to change.
    detachGroup(dsp_group::kSpatial);
    return true;
}

void EffectChain::collectGarbage() {
    // Frees convolvers the mixing thread has let go, such as one replaced by loadImpulseResponse
    // while playing.
    m_convolver->collectRetired();
}

}  // namespace lirevo
