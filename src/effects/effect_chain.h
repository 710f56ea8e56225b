#pragma once
// The effect chain on the output stream: the layer's built-in effects (reverb, echo, EQ, compressor)
// and our own sample procedures (stereo width, centre cancel, convolution reverb, 3D audio), attached
// after every output stream is created and detached before it is freed. The engine's volume stage
// runs after all of them.
//
// Threads: every method is for the UI thread. The effects read their values on the mixing thread
// from the parameter store (atomics); the layer serialises parameter updates of its built-in effects
// against the mixing thread.

#include <functional>
#include <memory>
#include <string>

#include "audio/audio_layer.h"
#include "effects/effect_params.h"

namespace lirevo {

struct AppSettings;
class CenterCanceller;
class ConvolverSlot;
class SpatialRenderer;

class EffectChain {
  public:
    // showError(text, caption): a message box (the 3D initialisation errors).
    EffectChain(const EffectParamStore& params, AppSettings& settings,
                std::function<void(const std::string&, const std::string&)> showError,
                std::string hrtfPath = {});
    ~EffectChain();
    EffectChain(const EffectChain&) = delete;
    EffectChain& operator=(const EffectChain&) = delete;

    // After an output stream was created: attaches every effect switched on in the settings.
    void attach(audio::Handle output);
    // Before the output stream is stopped and freed: removes everything attached.
    void detach();
    audio::Handle output() const { return m_output; }

    // The effect keys: switch a group (1 .. 7) on or off on the running stream. The answer is the
    // state that resulted (Running also when there is no stream: it will attach with the next one).
    DspState setGroup(int group, bool on);
    DspState setReverbAlgorithm(int algorithm);
    // A parameter (id 4 .. 37) changed: the running effect of its group follows.
    void paramChanged(int id, float value);

    // Loads an impulse response for the convolution reverb (decoded through the layer). False with a
    // reason in `error` when the file cannot be read or is unsuitable; the old response stays then.
    bool loadImpulseResponse(const std::string& path, std::string& error);

    // The 3D renderer failed on the mixing thread: true once, with the text to speak. The caller
    // switches 3D audio off through the effect rules.
    bool takeSpatialFailure(std::string& text);

    // Frees what the mixing thread has let go (an impulse response replaced while playing). Cheap;
    // the window calls it with its status refresh.
    void collectGarbage();

  private:
    struct Handles;
    bool attachGroup(int group);
    void detachGroup(int group);
    bool attachReverb(int algorithm);
    void updateReverb(int id);
    void updateEq(int id);
    bool groupWanted(int group) const;

    const EffectParamStore& m_params;
    AppSettings& m_settings;
    std::function<void(const std::string&, const std::string&)> m_showError;
    audio::Handle m_output = 0;
    int m_rate = 44100;
    int m_channels = 2;
    int m_reverbAttached = 0;  // the algorithm of the attached reverb, 0: none
    std::unique_ptr<Handles> m_handles;
    // These live for the whole program: their state survives a switch off and on (reset on attach).
    std::unique_ptr<CenterCanceller> m_canceller;
    std::unique_ptr<ConvolverSlot> m_convolver;
    std::unique_ptr<SpatialRenderer> m_spatial;
};

}  // namespace lirevo
