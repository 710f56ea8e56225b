/*
 * Holds the effect parameter table's runtime side: the atomic store of current values, the spoken
 * text for a value, and EffectController, which the key commands drive. setParam clamps a value,
 * stores it and passes it to the EffectTarget, while m_given records which DSP ids were set so
 * saveInto writes back only those. The commands work on a current parameter chosen from
 * availableParams, which follows the stream-effect switches, the reverb algorithm and the DSP
 * group switches in the settings. Group toggles and the reverb cycle store in the settings
 * whatever state the target reports, not simply what was asked.
 */
#include "effects/effect_params.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/text.h"
#include "settings/app_settings.h"
#include "settings/localization.h"

namespace lirevo {

static_assert(
    [] {
        for (int i = 0; i < kEffectParamCount; ++i) {
            if (kEffectParams[static_cast<std::size_t>(i)].id != i) return false;
        }
        return true;
    }(),
    "the parameter table is indexed by id");
// The value for DSP id n is kept at dspParams.values[n - kFirstDsp]; loadFromSettings and saveInto
// rely on this.
static_assert(kEffectParamCount - param::kFirstDsp == static_cast<int>(kDspParamKeys.size()),
              "ids 4 .. 37 persist under the DSP parameter keys, in order");

namespace {

// No bounds check; callers pass ids already checked by isEffectParamId or taken from loops inside
// the table.
const EffectParamInfo& info(int id) {
    return kEffectParams[static_cast<std::size_t>(id)];
}

// One semitone as a rate ratio: 2^(1/12).
constexpr float kSemitoneRatio = 1.0594631f;

// The reverb algorithms 1 .. 3 and the parameter ids each one uses.
struct ReverbIds {
    int first;
    int last;
};
// Indexed by reverb algorithm. Entry 0 is the empty range {0, -1}, so availableParams adds nothing
// with the reverb off; algorithm 2, for example, adds ids 7, 8 and 9.
constexpr std::array<ReverbIds, 4> kReverbIds{{{0, -1}, {4, 6}, {7, 9}, {10, 13}}};

constexpr std::array<const char*, 4> kReverbSpoken{"Reverb: Off", "Reverb: Freeverb", "Reverb: DX8 Reverb",
                                                   "Reverb: I3DL2 Reverb"};
// Indexed by DSP group, in the same order as kDspSwitches, so group n's name and settings switch
// line up.
constexpr std::array<const char*, kDspGroupCount> kDspNames{
    "Reverb", "Echo", "EQ", "Compressor", "Stereo Width", "Center Cancel", "Convolution", "3D Audio"};

// Member pointers let dspOn, setDspOn and toggleDsp reach a group's bool by index rather than by a
// switch.
constexpr std::array<bool DspEffectsSettings::*, kDspGroupCount> kDspSwitches{
    &DspEffectsSettings::reverb,      &DspEffectsSettings::echo,        &DspEffectsSettings::eq,
    &DspEffectsSettings::compressor,  &DspEffectsSettings::stereoWidth, &DspEffectsSettings::centerCancel,
    &DspEffectsSettings::convolution, &DspEffectsSettings::spatialAudio};

constexpr std::array<bool EffectsSettings::*, kStreamEffectCount> kStreamSwitches{
    &EffectsSettings::volume, &EffectsSettings::pitch, &EffectsSettings::tempo, &EffectsSettings::rate};

std::string switchText(const char* name, bool on) {
    // The whole phrase, such as "Echo enabled", is passed to Translate, not the name alone.
    return Translate(std::string(name) + (on ? " enabled" : " disabled"));
}

// Said after a switch that is stored but moves no audio yet, so the user is not told a sound changed.
std::string notAvailableSuffix() {
    return Translate(", but this effect is not available yet");
}

std::string trimmedDecimals(double value, int decimals) {
    // Trailing zeros are cut only when there is a decimal point, so "100" keeps its zeros. For
    // example, "2.50" becomes "2.5", "3.00" becomes "3", and "-0.00" becomes "-0" and then "0".
    std::string text = formatFixed(value, decimals);
    if (text.find('.') != std::string::npos) {
        while (text.ends_with('0')) text.pop_back();
        if (text.ends_with('.')) text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
}

}  // namespace

std::string formatParamValue(int id, float value) {
    // An id outside the table yields an empty string.
    if (!isEffectParamId(id)) return {};
    const EffectParamInfo& p = info(id);
    const double v = value;
    std::string number;
    switch (p.format) {
        case SpokenFormat::SpatialMode:
            // The two switch-like formats treat 0.5 and above as the second state and speak words
            // instead of a number.
            return std::string(p.name) + ": " + (v >= 0.5 ? "5.1 Surround" : "Binaural");
        case SpokenFormat::OnOff:
            return std::string(p.name) + ": " + (v >= 0.5 ? "On" : "Off");
        case SpokenFormat::Percent:
            // The stored fraction is rounded to a whole percent: 0.756 is spoken as 76.
            number = std::to_string(static_cast<int>(value * 100.0f + 0.5f));
            break;
        case SpokenFormat::Signed:
            number = formatFixed(v, 0);
            // Non-negative values get a "+", so 3 is spoken as "+3" and -3 stays "-3".
            if (!number.starts_with('-')) number.insert(0, "+");
            break;
        case SpokenFormat::TwoDecimals:
            number = formatFixed(v, 2);
            break;
        case SpokenFormat::Whole:
            number = formatFixed(v, 0);
            break;
        case SpokenFormat::Decimals:
            number = trimmedDecimals(v, p.decimals);
            break;
    }
    // The unit is appended with no space, so any spacing must be part of the unit string itself.
    return std::string(p.name) + " " + number + p.unit;
}

EffectParamStore::EffectParamStore() {
    // Every id starts at its table default, so loads before loadFromSettings see defaults rather
    // than zeros.
    for (int id = 0; id < kEffectParamCount; ++id)
        m_values[static_cast<std::size_t>(id)].store(info(id).defaultValue);
}

EffectController::EffectController(AppSettings& settings, EffectTarget& target, EffectParamStore* store)
    : m_settings(settings),
      m_target(target),
      m_ownStore(store ? nullptr : std::make_unique<EffectParamStore>()),
      m_store(store ? *store : *m_ownStore) {}

void EffectController::loadFromSettings() {
    const PlaybackSettings& pb = m_settings.playback;
    // The four stream values go through setParam, so they are clamped and pushed to the target
    // like any user change.
    setParam(param::kVolume, pb.volume);
    setParam(param::kPitch, static_cast<float>(pb.pitch));
    setParam(param::kTempo, static_cast<float>(pb.tempo));
    setParam(param::kRate, static_cast<float>(pb.rate));
    for (int id = param::kFirstDsp; id < kEffectParamCount; ++id) {
        const auto& stored = m_settings.dspParams.values[static_cast<std::size_t>(id - param::kFirstDsp)];
        if (stored) {
            // A stored value also marks its id in m_given through setParam, so saveInto writes it
            // back.
            setParam(id, static_cast<float>(*stored));
        } else {
            // Not in the file: the built-in default, and nothing written back for it.
            m_store.store(id, info(id).defaultValue);
        }
    }
}

// The four stream values are always written. DSP ids are written only when setParam marked them,
// so a value never set keeps its absent entry.
void EffectController::saveInto(AppSettings& settings) const {
    PlaybackSettings& pb = settings.playback;
    pb.volume = m_store.load(param::kVolume);
    pb.pitch = m_store.load(param::kPitch);
    pb.tempo = m_store.load(param::kTempo);
    pb.rate = m_store.load(param::kRate);
    for (int id = param::kFirstDsp; id < kEffectParamCount; ++id) {
        if (m_given.test(static_cast<std::size_t>(id)))
            settings.dspParams.values[static_cast<std::size_t>(id - param::kFirstDsp)] = m_store.load(id);
    }
}

float EffectController::maximumOf(int id) const {
    // The volume's ceiling depends on the allowAmplify setting; every other id uses its table
    // maximum.
    return id == param::kVolume ? volumeMaximum(m_settings.playback.allowAmplify) : info(id).maximum;
}

bool EffectController::setParam(int id, float value) {
    // An unknown id or a NaN or infinite value is rejected before the store is touched, so the
    // store only ever holds values within bounds.
    if (!isEffectParamId(id) || !std::isfinite(value)) return false;
    value = std::clamp(value, info(id).minimum, maximumOf(id));
    m_store.store(id, value);
    switch (id) {
        case param::kVolume:
            m_target.applyVolume(value);
            break;
        case param::kPitch:
            m_target.applyPitch(value);
            break;
        case param::kTempo:
            m_target.applyTempo(value);
            break;
        case param::kRate:
            m_target.applyRate(value);
            break;
        default:
            // Every id other than the four stream ids counts as a DSP id: it is marked for saving
            // and sent to the target.
            m_given.set(static_cast<std::size_t>(id));
            m_target.applyDspParam(id, value);
            break;
    }
    return true;
}

float EffectController::paramValue(int id) const {
    return m_store.load(id);
}

std::vector<int> EffectController::availableParams() const {
    std::vector<int> ids;
    for (int id = 0; id < kStreamEffectCount; ++id) {
        if (streamEffectOn(id)) ids.push_back(id);
    }
    // The list holds the enabled stream ids, then the attached reverb algorithm's ids, then the
    // ids of each enabled non-reverb DSP group, in table order.
    const ReverbIds reverb = kReverbIds[static_cast<std::size_t>(reverbAlgorithm())];
    for (int id = reverb.first; id <= reverb.last; ++id) ids.push_back(id);
    for (int id = param::kFirstDsp; id < kEffectParamCount; ++id) {
        const int group = info(id).group;
        // Reverb ids are skipped here because the algorithm range above already added them.
        if (group != dsp_group::kReverb && dspOn(group)) ids.push_back(id);
    }
    return ids;
}

std::string EffectController::speakParam(int id) const {
    // With effect speech off this returns an empty string, but the change itself has already been
    // made.
    if (!m_settings.speech.effect) return {};
    return formatParamValue(id, paramValue(id));
}

std::string EffectController::moveParam(int direction) {
    const std::vector<int> ids = availableParams();
    if (ids.empty()) return Translate("No parameters available");
    const auto found = std::find(ids.begin(), ids.end(), m_currentParam);
    // A current parameter missing from the list counts as index 0, so the move starts from the
    // first entry.
    const int index = found == ids.end() ? 0 : static_cast<int>(found - ids.begin());
    // Movement stops at the ends instead of wrapping. For example, with three ids and the last one
    // current, +1 stays on the last one.
    const int next = std::clamp(index + direction, 0, static_cast<int>(ids.size()) - 1);
    m_currentParam = ids[static_cast<std::size_t>(next)];
    return speakParam(m_currentParam);
}

std::optional<int> EffectController::selectForChange() {
    const std::vector<int> ids = availableParams();
    if (ids.empty()) return std::nullopt;
    // A current parameter that is no longer available, such as after its group was switched off,
    // falls back to the first available one.
    if (std::find(ids.begin(), ids.end(), m_currentParam) == ids.end()) m_currentParam = ids.front();
    return m_currentParam;
}

namespace {
bool blockedWhileLive(int id) {
    return id == param::kTempo || id == param::kRate;
}
}  // namespace

std::string EffectController::setAndSpeak(int id, float value) {
    setParam(id, value);
    return speakParam(id);
}

std::string EffectController::stepParam(int direction) {
    const std::optional<int> selected = selectForChange();
    if (!selected) return {};
    const int id = *selected;
    // The tempo and rate ids refuse changes while the target reports a live stream; the same check
    // guards reset, minimum and maximum.
    if (blockedWhileLive(id) && m_target.isLive()) return Translate("Not available for live streams");

    const EffectParamInfo& p = info(id);
    const float value = paramValue(id);
    const float dir = static_cast<float>(direction);
    float next = 0.0f;
    if (id == param::kVolume) {
        next = value + dir * m_settings.playback.volumeStep;
    } else if (id == param::kRate && m_settings.effects.rateStepMode == 1) {
        // In semitone mode the rate moves by one semitone ratio rather than a fixed step: 1.0 goes
        // up to about 1.0595 or down to about 0.9439.
        next = direction > 0 ? value * kSemitoneRatio : value / kSemitoneRatio;
    } else {
        next = value + dir * p.step;
        if (id == param::kSpatialRotation) {
            // Rotation wraps instead of clamping: a step that reaches 190 becomes -170.
            if (next > 180.0f) next -= 360.0f;
            if (next < -180.0f) next += 360.0f;
        } else if (id == param::kSpatialMode || id == param::kSpatialRearSpeaker) {
            // The two switch ids wrap as well, so stepping past either end turns the switch to its
            // other end.
            if (next > p.maximum) next = p.minimum;
            if (next < p.minimum) next = p.maximum;
        }
    }
    return setAndSpeak(id, next);  // setParam clamps the rest
}

std::string EffectController::resetParam() {
    const std::optional<int> id = selectForChange();
    if (!id) return {};
    if (blockedWhileLive(*id) && m_target.isLive()) return Translate("Not available for live streams");
    return setAndSpeak(*id, info(*id).defaultValue);
}

std::string EffectController::minimumParam() {
    const std::optional<int> id = selectForChange();
    if (!id) return {};
    if (blockedWhileLive(*id) && m_target.isLive()) return Translate("Not available for live streams");
    return setAndSpeak(*id, info(*id).minimum);
}

std::string EffectController::maximumParam() {
    const std::optional<int> id = selectForChange();
    if (!id) return {};
    if (blockedWhileLive(*id) && m_target.isLive()) return Translate("Not available for live streams");
    return setAndSpeak(*id, maximumOf(*id));
}

bool EffectController::streamEffectOn(int effect) const {
    return m_settings.effects.streamEffectOn(effect);
}

void EffectController::setStreamEffectOn(int effect, bool on) {
    if (effect < 0 || effect >= kStreamEffectCount) return;
    // The effect index selects the matching EffectsSettings bool: 0 volume, 1 pitch, 2 tempo, 3
    // rate.
    m_settings.effects.*kStreamSwitches[static_cast<std::size_t>(effect)] = on;
}

std::string EffectController::toggleStreamEffect(int effect) {
    if (effect < 0 || effect >= kStreamEffectCount) return {};
    const bool on = !streamEffectOn(effect);
    // Only the cycle changes: the value keeps playing as it is.
    setStreamEffectOn(effect, on);
    // The stream effect index is used as a parameter id here, so effect n is spoken with table
    // entry n's name.
    return switchText(info(effect).name, on);
}

bool EffectController::dspOn(int group) const {
    if (group < 0 || group >= kDspGroupCount) return false;
    return m_settings.dspEffects.*kDspSwitches[static_cast<std::size_t>(group)];
}

bool EffectController::setDspOn(int group, bool on) {
    if (group < 0 || group >= kDspGroupCount) return false;
    bool& stored = m_settings.dspEffects.*kDspSwitches[static_cast<std::size_t>(group)];
    // The reverb's own switch is only kept; the reverb algorithm decides what runs.
    if (group == dsp_group::kReverb) return stored = on;
    // Asking for the state already stored makes no target call.
    if (stored == on) return on;
    // The switch ends up as the target reports it, so a group that failed to start is stored as
    // off.
    stored = m_target.applyDspGroup(group, on) != DspState::Off;
    return stored;
}

std::string EffectController::toggleDsp(int group) {
    // Reverb and out-of-range groups return an empty string; the reverb is cycled through
    // cycleReverb.
    if (group <= dsp_group::kReverb || group >= kDspGroupCount) return {};
    bool& stored = m_settings.dspEffects.*kDspSwitches[static_cast<std::size_t>(group)];
    const DspState state = m_target.applyDspGroup(group, !stored);
    // Said as it ended up: a group that failed to start is off, whatever was asked.
    stored = state != DspState::Off;
    std::string text = switchText(kDspNames[static_cast<std::size_t>(group)], stored);
    // NotAvailable is not Off, so the group is stored and spoken as enabled, with the suffix
    // added.
    if (state == DspState::NotAvailable) text += notAvailableSuffix();
    return text;
}

int EffectController::reverbAlgorithm() const {
    return std::clamp(m_settings.effects.reverbAlgorithm, 0, 3);
}

void EffectController::setReverbAlgorithm(int algorithm) {
    algorithm = std::clamp(algorithm, 0, 3);
    m_settings.effects.reverbAlgorithm = algorithm;
    // The reverb switch is kept in step with the algorithm: on for 1 to 3, off for 0.
    m_settings.dspEffects.reverb = algorithm > 0;  // what the settings save writes for it anyway
    m_target.applyReverbAlgorithm(algorithm);
}

std::string EffectController::cycleReverb() {
    // Steps 0, 1, 2, 3 and back to 0. Any stored value is clamped first, so the result always
    // indexes kReverbSpoken.
    const int algorithm = (reverbAlgorithm() + 1) % 4;
    m_settings.effects.reverbAlgorithm = algorithm;
    m_settings.dspEffects.reverb = algorithm > 0;
    const DspState state = m_target.applyReverbAlgorithm(algorithm);
    std::string text = Translate(kReverbSpoken[static_cast<std::size_t>(algorithm)]);
    if (algorithm > 0 && state == DspState::NotAvailable) text += notAvailableSuffix();
    // Kept chosen so the next press moves on to the next algorithm, but not claimed to be playing.
    if (algorithm > 0 && state == DspState::Off) text += Translate(", but it could not be started");
    return text;
}

std::optional<std::string> EffectController::runCommand(int commandId) {
    namespace c = effect_command;
    switch (commandId) {
        case c::kPreviousParam:
            return previousParam();
        case c::kNextParam:
            return nextParam();
        case c::kIncreaseParam:
            return increaseParam();
        case c::kDecreaseParam:
            return decreaseParam();
        case c::kResetParam:
            return resetParam();
        case c::kMinimumParam:
            return minimumParam();
        case c::kMaximumParam:
            return maximumParam();
        case c::kCycleReverb:
            return cycleReverb();
        case c::kToggleEcho:
            return toggleDsp(dsp_group::kEcho);
        case c::kToggleEq:
            return toggleDsp(dsp_group::kEq);
        case c::kToggleCompressor:
            return toggleDsp(dsp_group::kCompressor);
        case c::kToggleStereoWidth:
            return toggleDsp(dsp_group::kStereoWidth);
        case c::kToggleCenterCancel:
            return toggleDsp(dsp_group::kCenterCancel);
        case c::kToggleConvolution:
            return toggleDsp(dsp_group::kConvolution);
        case c::kToggleSpatial:
            return toggleDsp(dsp_group::kSpatial);
        default:
            break;
    }
    // Commands from kToggleVolume to kToggleRate map to stream effects by offset, so kToggleVolume
    // + 2 toggles effect 2.
    if (commandId >= c::kToggleVolume && commandId <= c::kToggleRate) {
        return toggleStreamEffect(commandId - c::kToggleVolume);
    }
    // An unknown command yields no text, unlike a known command whose text may be empty.
    return std::nullopt;
}

}  // namespace lirevo
