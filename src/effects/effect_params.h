#pragma once
// The effect parameters: one numbered table of everything the user can adjust about the sound (the
// four stream effects volume, pitch, tempo and rate, and the settings of every DSP effect), the keys
// that walk and change them, and the switches that put effects in and out of the cycle.
//
// EffectController owns the rules; the values it applies reach the audio through EffectTarget, which
// the main window implements over the engine (and tests with a fake). Every command returns the text
// to speak (empty: say nothing); the caller passes it to the announcement queue.
//
// Threads: EffectController is UI thread only. EffectParamStore may be read from any thread (the
// mixing thread reads the DSP values from it); only setParam, on the UI thread, writes it.

#include <array>
#include <atomic>
#include <bitset>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/command_ids.h"

namespace lirevo {

struct AppSettings;

inline constexpr int kEffectParamCount = 38;
inline constexpr int kDspGroupCount = 8;  // reverb, echo, EQ, compressor, width, center, convolution, 3D

// Ids of the rows the rules single out.
namespace param {
inline constexpr int kVolume = 0;
inline constexpr int kPitch = 1;
inline constexpr int kTempo = 2;
inline constexpr int kRate = 3;
inline constexpr int kFirstDsp = 4;  // ids 4 .. 37 belong to a DSP group
inline constexpr int kDx8HfRatio = 8;
inline constexpr int kEqBass = 18;
inline constexpr int kSpatialRotation = 32;
inline constexpr int kSpatialMode = 33;
inline constexpr int kSpatialRearSpeaker = 34;
}  // namespace param

// DSP groups; -1 marks the stream effects.
namespace dsp_group {
inline constexpr int kStream = -1;
inline constexpr int kReverb = 0;
inline constexpr int kEcho = 1;
inline constexpr int kEq = 2;
inline constexpr int kCompressor = 3;
inline constexpr int kStereoWidth = 4;
inline constexpr int kCenterCancel = 5;
inline constexpr int kConvolution = 6;
inline constexpr int kSpatial = 7;
}  // namespace dsp_group

// How a value is spoken after "<name> ". Names, units and numbers are never translated.
enum class SpokenFormat {
    Percent,      // value x 100 + 0.5, truncated: "Volume 100%"
    Signed,       // sign always shown, no decimals: "Pitch +2 semitones"
    TwoDecimals,  // "Rate 1.12x"
    Whole,        // no decimals: "Tempo 25%"
    Decimals,     // up to `decimals` digits, trailing zeros dropped: "I3DL2 Decay 1.49s"
    SpatialMode,  // "3D Mode: Binaural" / "3D Mode: 5.1 Surround"
    OnOff,        // "3D Rear Speaker: On"
};

struct EffectParamInfo {
    int id;
    const char* name;  // spoken as it stands
    const char* unit;  // suffix, spoken as it stands ("" for none)
    float minimum;
    float maximum;  // Volume: 1 unless AllowAmplify (see volumeMaximum)
    float step;     // Volume: the VolumeStep setting instead
    float defaultValue;
    int group;  // dsp_group
    SpokenFormat format;
    int decimals;  // SpokenFormat::Decimals only
};

// Rows in id order: kEffectParams[id].id == id.
inline constexpr std::array<EffectParamInfo, kEffectParamCount> kEffectParams{{
    {0, "Volume", "%", 0.0f, 4.0f, 0.02f, 1.0f, -1, SpokenFormat::Percent, 0},
    {1, "Pitch", " semitones", -12.0f, 12.0f, 1.0f, 0.0f, -1, SpokenFormat::Signed, 0},
    {2, "Tempo", "%", -75.0f, 200.0f, 5.0f, 0.0f, -1, SpokenFormat::Whole, 0},
    {3, "Rate", "x", 0.25f, 4.0f, 0.01f, 1.0f, -1, SpokenFormat::TwoDecimals, 0},
    {4, "Reverb Mix", "%", 0.0f, 100.0f, 5.0f, 30.0f, 0, SpokenFormat::Whole, 0},
    {5, "Reverb Room", "%", 0.0f, 100.0f, 5.0f, 50.0f, 0, SpokenFormat::Whole, 0},
    {6, "Reverb Damp", "%", 0.0f, 100.0f, 5.0f, 50.0f, 0, SpokenFormat::Whole, 0},
    {7, "DX8 Reverb Time", "ms", 1.0f, 3000.0f, 100.0f, 1000.0f, 0, SpokenFormat::Whole, 0},
    // Values below 1: whole numbers would speak 0.5 as "0" and 0.6 .. 0.999 all as "1".
    {8, "DX8 HF Ratio", "", 0.001f, 0.999f, 0.1f, 0.5f, 0, SpokenFormat::Decimals, 3},
    {9, "DX8 Reverb Mix", "dB", -96.0f, 0.0f, 3.0f, -10.0f, 0, SpokenFormat::Whole, 0},
    {10, "I3DL2 Room", "mB", -10000.0f, 0.0f, 500.0f, -1000.0f, 0, SpokenFormat::Whole, 0},
    // The default 1.49 and its steps (1.99, 2.49 ...) need their decimals to be told apart.
    {11, "I3DL2 Decay", "s", 0.1f, 20.0f, 0.5f, 1.49f, 0, SpokenFormat::Decimals, 2},
    {12, "I3DL2 Diffusion", "%", 0.0f, 100.0f, 5.0f, 100.0f, 0, SpokenFormat::Whole, 0},
    {13, "I3DL2 Density", "%", 0.0f, 100.0f, 5.0f, 100.0f, 0, SpokenFormat::Whole, 0},
    {14, "Echo Delay", "ms", 10.0f, 2000.0f, 50.0f, 300.0f, 1, SpokenFormat::Whole, 0},
    {15, "Echo Feedback", "%", 0.0f, 90.0f, 5.0f, 40.0f, 1, SpokenFormat::Whole, 0},
    {16, "Echo Mix", "%", 0.0f, 100.0f, 5.0f, 30.0f, 1, SpokenFormat::Whole, 0},
    {17, "EQ Preamp", "dB", -15.0f, 0.0f, 1.0f, 0.0f, 2, SpokenFormat::Whole, 0},
    {18, "EQ Bass", "dB", -15.0f, 15.0f, 1.0f, 0.0f, 2, SpokenFormat::Signed, 0},
    {19, "EQ Mid", "dB", -15.0f, 15.0f, 1.0f, 0.0f, 2, SpokenFormat::Signed, 0},
    {20, "EQ Treble", "dB", -15.0f, 15.0f, 1.0f, 0.0f, 2, SpokenFormat::Signed, 0},
    {21, "Comp Threshold", "dB", -60.0f, 0.0f, 3.0f, -20.0f, 3, SpokenFormat::Whole, 0},
    {22, "Comp Ratio", ":1", 1.0f, 20.0f, 1.0f, 4.0f, 3, SpokenFormat::Whole, 0},
    // The minimum 0.01 and the steps from it (10.01, 20.01 ...) would otherwise speak as other values.
    {23, "Comp Attack", "ms", 0.01f, 500.0f, 10.0f, 20.0f, 3, SpokenFormat::Decimals, 2},
    {24, "Comp Release", "ms", 10.0f, 2000.0f, 50.0f, 200.0f, 3, SpokenFormat::Whole, 0},
    {25, "Comp Gain", "dB", -20.0f, 20.0f, 1.0f, 0.0f, 3, SpokenFormat::Whole, 0},
    {26, "Stereo Width", "%", 0.0f, 200.0f, 10.0f, 100.0f, 4, SpokenFormat::Whole, 0},
    {27, "Center Cancel", "%", -100.0f, 100.0f, 10.0f, 0.0f, 5, SpokenFormat::Whole, 0},
    {28, "Conv Mix", "%", 0.0f, 100.0f, 5.0f, 50.0f, 6, SpokenFormat::Whole, 0},
    {29, "Conv Gain", "dB", -20.0f, 20.0f, 1.0f, 0.0f, 6, SpokenFormat::Whole, 0},
    {30, "3D Blend", "%", 0.0f, 100.0f, 5.0f, 100.0f, 7, SpokenFormat::Whole, 0},
    {31, "3D Width", " deg", 15.0f, 90.0f, 5.0f, 45.0f, 7, SpokenFormat::Whole, 0},
    {32, "3D Rotation", " deg", -180.0f, 180.0f, 5.0f, 0.0f, 7, SpokenFormat::Whole, 0},
    {33, "3D Mode", "", 0.0f, 1.0f, 1.0f, 0.0f, 7, SpokenFormat::SpatialMode, 0},
    {34, "3D Rear Speaker", "", 0.0f, 1.0f, 1.0f, 1.0f, 7, SpokenFormat::OnOff, 0},
    {35, "3D Listener X", "", -50.0f, 50.0f, 1.0f, 0.0f, 7, SpokenFormat::Whole, 0},
    {36, "3D Listener Y", "", -50.0f, 50.0f, 1.0f, 0.0f, 7, SpokenFormat::Whole, 0},
    {37, "3D Listener Z", "", -50.0f, 50.0f, 1.0f, 0.0f, 7, SpokenFormat::Whole, 0},
}};

inline constexpr bool isEffectParamId(int id) {
    return id >= 0 && id < kEffectParamCount;
}

// Volume's upper bound: 4 (400 %) with AllowAmplify, else 1.
inline constexpr float volumeMaximum(bool allowAmplify) {
    return allowAmplify ? 4.0f : 1.0f;
}

// The spoken line for a value of a parameter, e.g. "Volume 100%", "3D Rotation -175 deg",
// "3D Mode: Binaural". Untranslated; numbers in the C locale. "" for an unknown id.
std::string formatParamValue(int id, float value);

// The 38 current values, one lock-free atomic each: the one place they live while the program runs
// (the settings record gets them when it is saved). Written on the UI thread (EffectController::setParam,
// the engine's volume keys); read from any thread without a lock, so the mixing thread never waits for
// the UI. The engine plays ids 0 .. 3 from here (volume stage, tempo processor, output rate), the DSP
// procedures ids 4 .. 37.
class EffectParamStore {
  public:
    EffectParamStore();
    float load(int id) const noexcept {
        return isEffectParamId(id) ? m_values[static_cast<std::size_t>(id)].load(std::memory_order_relaxed)
                                   : 0.0f;
    }
    void store(int id, float value) noexcept {
        if (isEffectParamId(id))
            m_values[static_cast<std::size_t>(id)].store(value, std::memory_order_relaxed);
    }

  private:
    static_assert(std::atomic<float>::is_always_lock_free,
                  "the mixing thread must never wait on a parameter");
    std::array<std::atomic<float>, kEffectParamCount> m_values;
};

// What an effect switch or reverb choice amounts to in the running audio.
enum class DspState {
    Off,           // switched off (or could not be switched on: the final state is off)
    Running,       // attached to the output, or will be when the next stream opens
    NotAvailable,  // switched on and stored, but this build has no effect to attach for it yet
};

// The audio side of the effect rules: the main window implements it over the engine. Each call comes
// from the UI thread while an effect command or a preset load runs, and applies one value or switch
// to the current stream; with no stream, it does nothing (the next stream's chain picks the values up).
class EffectTarget {
  public:
    virtual ~EffectTarget() = default;
    // True while the current stream is a live internet stream (tempo and rate cannot change then).
    virtual bool isLive() const = 0;
    virtual void applyVolume(float volume) = 0;    // 0 .. 4; the engine's volume stage
    virtual void applyPitch(float semitones) = 0;  // when the processor is active
    virtual void applyTempo(float percent) = 0;    // when the stream is not live and the processor is active
    virtual void applyRate(float factor) = 0;      // output sample rate = factor x source rate, not live
    // A DSP parameter (id 4 .. 37) changed: update the running effect of its group, if any.
    virtual void applyDspParam(int id, float value) {
        (void)id;
        (void)value;
    }
    // Removes the running reverb and, when algorithm > 0 and a stream exists, attaches the chosen one.
    virtual DspState applyReverbAlgorithm(int algorithm) {
        return algorithm > 0 ? DspState::NotAvailable : DspState::Off;
    }
    // Attaches (on) or removes (off) the effects of group 1 .. 7. Returns the state that resulted; a
    // group that failed to switch on answers Off.
    virtual DspState applyDspGroup(int group, bool on) { return on ? DspState::NotAvailable : DspState::Off; }
};

// The effect keys by their command numbers (delivered like every other command).
namespace effect_command {
inline constexpr int kPreviousParam = cmd::PrevParam;    // [
inline constexpr int kNextParam = cmd::NextParam;        // ]
inline constexpr int kIncreaseParam = cmd::ParamUp;      // Up
inline constexpr int kDecreaseParam = cmd::ParamDown;    // Down
inline constexpr int kResetParam = cmd::ParamReset;      // Backspace
inline constexpr int kMinimumParam = cmd::ParamMin;      // Ctrl+Home
inline constexpr int kMaximumParam = cmd::ParamMax;      // Ctrl+End
inline constexpr int kToggleVolume = cmd::ToggleVolume;  // Ctrl+1 .. Ctrl+4: Volume, Pitch, Tempo, Rate
inline constexpr int kToggleRate = cmd::ToggleRate;
inline constexpr int kCycleReverb = cmd::CycleReverb;                // Ctrl+5
inline constexpr int kToggleEcho = cmd::ToggleEcho;                  // Ctrl+6
inline constexpr int kToggleEq = cmd::ToggleEq;                      // Ctrl+7
inline constexpr int kToggleCompressor = cmd::ToggleCompressor;      // Ctrl+8
inline constexpr int kToggleStereoWidth = cmd::ToggleStereoWidth;    // Ctrl+9
inline constexpr int kToggleCenterCancel = cmd::ToggleCenterCancel;  // Ctrl+0
inline constexpr int kToggleSpatial = cmd::Toggle3DAudio;            // Ctrl+equals (Ctrl+plus)
inline constexpr int kToggleConvolution = cmd::ToggleConvolution;    // Ctrl+minus
}  // namespace effect_command

// The effect state and the rules of the effect keys. The switches live in AppSettings (effects,
// dspEffects); the values live in the parameter store and go into the settings record (playback,
// dspParams) when it is saved (saveInto).
// Thread: UI thread only.
class EffectController {
  public:
    // store: the parameter store to keep the values in (shared with the engine); without one the
    // controller keeps its own.
    EffectController(AppSettings& settings, EffectTarget& target, EffectParamStore* store = nullptr);

    // Takes the values from the settings (ids 0 .. 3 from playback, 4 .. 37 from dspParams where the
    // file gave one; the rest keep their defaults) through setParam. Call after loadEffectsAndRecent.
    void loadFromSettings();

    // Writes the current values into the record for its save: ids 0 .. 3 always, a DSP value only when
    // the file gave one or it was set since (a default never becomes a stored value).
    void saveInto(AppSettings& settings) const;

    // The single way to change a value: clamps it to its range (Volume up to volumeMaximum), stores
    // it in the parameter store and applies it through the target. False for an unknown id or a value
    // that is not a finite number (nothing changes then).
    bool setParam(int id, float value);

    // The value in the store (the engine's volume keys change the volume there too); 0 for an unknown id.
    float paramValue(int id) const;

    // Available parameters in table order: the stream effects switched on, the chosen reverb's ids,
    // then the ids of every DSP group 1 .. 7 switched on.
    std::vector<int> availableParams() const;

    int currentParam() const { return m_currentParam; }
    const EffectParamStore& store() const { return m_store; }

    // The effect keys. Each returns the text to speak; "" when nothing is to be said (for example the
    // value lines while [Speech] Effect is off).
    std::string previousParam() { return moveParam(-1); }
    std::string nextParam() { return moveParam(+1); }
    std::string increaseParam() { return stepParam(+1); }
    std::string decreaseParam() { return stepParam(-1); }
    std::string resetParam();
    std::string minimumParam();
    std::string maximumParam();
    std::string toggleStreamEffect(int effect);  // 0 .. 3: Volume, Pitch, Tempo, Rate
    std::string cycleReverb();
    std::string toggleDsp(int group);  // 1 .. 7

    // Runs an effect command by id; nullopt when id is not one (the caller tries its other handlers).
    std::optional<std::string> runCommand(int commandId);

    // The switches, for presets and the window. The setters apply the switch as the keys do but say
    // nothing; setDspOn returns the state that resulted.
    bool streamEffectOn(int effect) const;
    void setStreamEffectOn(int effect, bool on);
    bool dspOn(int group) const;  // group 0 is the stored reverb switch
    bool setDspOn(int group, bool on);
    int reverbAlgorithm() const;
    void setReverbAlgorithm(int algorithm);  // clamped to 0 .. 3

  private:
    std::string moveParam(int direction);
    std::string stepParam(int direction);
    // The current parameter for a change: the current id when available, else the first available
    // one (made current); nullopt with an empty list.
    std::optional<int> selectForChange();
    std::string setAndSpeak(int id, float value);
    std::string speakParam(int id) const;
    float maximumOf(int id) const;

    AppSettings& m_settings;
    EffectTarget& m_target;
    std::unique_ptr<EffectParamStore> m_ownStore;  // only when no store was given
    EffectParamStore& m_store;
    std::bitset<kEffectParamCount> m_given;  // DSP values the file gave or a change set
    int m_currentParam = param::kVolume;     // starts at Volume on every start
};

}  // namespace lirevo
