/*
 * Reads and writes the preferences part of the settings file through one table per section group,
 * where each row ties a section and key to a field of AppSettings, a normalisation rule and its
 * limits. readKeys and writeKeys walk a table and dispatch on the field's type, so adding a key
 * means adding a row, placed after any key its rule reads. The preference table is read first and
 * the effect chain, DSP parameters and recent files afterwards. Saving reloads the file as it
 * stands, overwrites only these keys, and hands the API key to a per-file secret vault so the file
 * never holds it in clear.
 */
#include "settings/app_settings.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <memory>
#include <variant>

#include "common/text.h"
#include "settings/secret_store.h"

namespace lirevo {
namespace {

// A field of the record, reached through a small accessor so one table can name fields of every
// section. The field's type gives the value kind: bool, int, percent (float), real (double), text.
using BoolField = bool& (*)(AppSettings&);
using IntField = int& (*)(AppSettings&);
using PercentField = float& (*)(AppSettings&);
using RealField = double& (*)(AppSettings&);
using TextField = std::string& (*)(AppSettings&);
using Field = std::variant<BoolField, IntField, PercentField, RealField, TextField>;

// The unary plus turns the captureless lambda into a plain function pointer, and the deduced auto&
// return type makes that pointer's type follow the member's type, which picks the Field
// alternative, so a float member becomes a PercentField.
#define FIELD(member)               \
    +[](AppSettings & s) -> auto& { \
        return s.member;            \
    }

// How a value is normalised right after it is read (and, for a few keys, how it is written).
enum class Rule {
    None,
    Clamp,          // into lo .. hi
    ZeroOutside,    // outside lo .. hi becomes 0
    Volume,         // 0 .. 1, or 0 .. 4 with [Playback] AllowAmplify (read before it)
    CurrentEffect,  // must name a stream effect that is on (the switches are read before it)
    CurrentSeek,    // must name a seek unit that is on (the units are read before it)
    Discard,        // read and dropped: the value is worked out afresh at every start
    ApiKey,         // kept in a secret store, the file holds a marker
    Language,       // "fr" or "en"; empty means "follow the system"
    ReverbSwitch,   // written from [Effects] ReverbAlgorithm
};

// lo and hi only matter for Clamp and ZeroOutside rows, and arg only for real and text fields; an
// int or bool row leaves them at zero.
struct PrefKey {
    const char* section;
    const char* name;
    Field field;
    Rule rule = Rule::None;
    double lo = 0;
    double hi = 0;
    int arg = 0;  // reals: digits written after the point; text: maximum characters kept
};

// Held as a double so it fits lo and hi; casting it back to int in normaliseInt gives INT_MAX
// exactly, so the Clamp rows using it only reject negative values.
constexpr double kIntMax = INT_MAX;

// Every preference key in file order; load and save walk this table.
const PrefKey kPrefKeys[] = {
    {"Playback", "DeviceName", FIELD(playback.deviceName), Rule::None, 0, 0, 255},
    {"Playback", "RewindOnPauseMs", FIELD(playback.rewindOnPauseMs), Rule::Clamp, 0, kIntMax},
    {"Playback", "AllowAmplify", FIELD(playback.allowAmplify)},
    {"Playback", "RememberState", FIELD(playback.rememberState)},
    {"Playback", "RememberPosMinutes", FIELD(playback.rememberPosMinutes)},
    {"Playback", "BringToFront", FIELD(playback.bringToFront)},
    {"Playback", "MinimizeToTray", FIELD(playback.minimizeToTray)},
    {"Playback", "LoadFolder", FIELD(playback.loadFolder)},
    {"Playback", "RegisterFileTypes", FIELD(playback.registerFileTypes)},
    {"Playback", "VolumeStep", FIELD(playback.volumeStep), Rule::Clamp, 0.01, 0.25},
    {"Playback", "ShowTitleInWindow", FIELD(playback.showTitleInWindow)},
    {"Playback", "Volume", FIELD(playback.volume), Rule::Volume},
    {"Playback", "Pitch", FIELD(playback.pitch), Rule::Clamp, -12, 12, 1},
    {"Playback", "Tempo", FIELD(playback.tempo), Rule::Clamp, -75, 200, 1},
    {"Playback", "Rate", FIELD(playback.rate), Rule::Clamp, 0.25, 4, 2},
    {"Playback", "Shuffle", FIELD(playback.shuffle)},
    {"Playback", "AutoAdvance", FIELD(playback.autoAdvance)},
    {"Playback", "RepeatMode", FIELD(playback.repeatMode), Rule::ZeroOutside, 0, 2},
    {"Playback", "PlaylistFollow", FIELD(playback.playlistFollow)},
    {"Playback", "CheckForUpdates", FIELD(playback.checkForUpdates)},
    {"Playback", "AllowMultipleInstances", FIELD(playback.allowMultipleInstances)},

    {"Advanced", "BufferSize", FIELD(advanced.bufferSize), Rule::Clamp, 100, 5000},
    {"Advanced", "UpdatePeriod", FIELD(advanced.updatePeriod), Rule::Clamp, 5, 500},
    {"Advanced", "TempoAlgorithm", FIELD(advanced.tempoAlgorithm), Rule::ZeroOutside, 0, 2},
    {"Advanced", "LegacyVolume", FIELD(advanced.legacyVolume)},
    {"Advanced", "DisableBatchDelay", FIELD(advanced.disableBatchDelay)},
    {"Advanced", "EQBassFreq", FIELD(advanced.eqBassFreq), Rule::None, 0, 0, 1},
    {"Advanced", "EQMidFreq", FIELD(advanced.eqMidFreq), Rule::None, 0, 0, 1},
    {"Advanced", "EQTrebleFreq", FIELD(advanced.eqTrebleFreq), Rule::None, 0, 0, 1},

    {"SoundTouch", "AntiAliasFilter", FIELD(soundTouch.antiAliasFilter)},
    {"SoundTouch", "AAFilterLength", FIELD(soundTouch.aaFilterLength), Rule::Clamp, 8, 128},
    {"SoundTouch", "QuickAlgorithm", FIELD(soundTouch.quickAlgorithm)},
    {"SoundTouch", "SequenceMs", FIELD(soundTouch.sequenceMs), Rule::Clamp, 0, 200},
    {"SoundTouch", "SeekWindowMs", FIELD(soundTouch.seekWindowMs), Rule::Clamp, 0, 100},
    {"SoundTouch", "OverlapMs", FIELD(soundTouch.overlapMs), Rule::Clamp, 0, 50},
    {"SoundTouch", "PreventClick", FIELD(soundTouch.preventClick)},
    {"SoundTouch", "Algorithm", FIELD(soundTouch.algorithm), Rule::Clamp, 0, 2},

    {"Speedy", "NonlinearSpeedup", FIELD(speedy.nonlinearSpeedup)},

    {"Signalsmith", "Preset", FIELD(signalsmith.preset), Rule::Clamp, 0, 1},
    {"Signalsmith", "TonalityLimit", FIELD(signalsmith.tonalityLimit), Rule::Clamp, 0, 20000},

    {"Effects", "ReverbAlgorithm", FIELD(effects.reverbAlgorithm), Rule::Clamp, 0, 3},
    {"Effects", "Volume", FIELD(effects.volume)},
    {"Effects", "Pitch", FIELD(effects.pitch)},
    {"Effects", "Tempo", FIELD(effects.tempo)},
    {"Effects", "Rate", FIELD(effects.rate)},
    {"Effects", "CurrentEffect", FIELD(effects.currentEffect), Rule::CurrentEffect},
    {"Effects", "RateStepMode", FIELD(effects.rateStepMode), Rule::ZeroOutside, 0, 1},

    {"MIDI", "SoundFont", FIELD(midi.soundFont), Rule::None, 0, 0, 259},
    {"MIDI", "MaxVoices", FIELD(midi.maxVoices), Rule::Clamp, 1, 1000},
    {"MIDI", "SincInterp", FIELD(midi.sincInterp)},

    {"YouTube", "YtdlpPath", FIELD(youTube.ytdlpPath), Rule::Discard, 0, 0, 511},
    {"YouTube", "ApiKey", FIELD(youTube.apiKey), Rule::ApiKey, 0, 0, 511},
    {"YouTube", "VideoMode", FIELD(youTube.videoMode)},
    {"YouTube", "ClearCacheOnExit", FIELD(youTube.clearCacheOnExit)},
    {"YouTube", "CacheLimitMB", FIELD(youTube.cacheLimitMB), Rule::Clamp, 0, kIntMax},
    {"YouTube", "ApiHost", FIELD(youTube.apiHost), Rule::None, 0, 0, 511},
    {"YouTube", "WebHost", FIELD(youTube.webHost), Rule::None, 0, 0, 511},

    {"Downloads", "Path", FIELD(downloads.path), Rule::None, 0, 0, 511},
    {"Downloads", "OrganizeByFeed", FIELD(downloads.organizeByFeed)},

    {"Recording", "Path", FIELD(recording.path), Rule::None, 0, 0, 511},
    {"Recording", "Template", FIELD(recording.nameTemplate), Rule::None, 0, 0, 511},
    {"Recording", "Format", FIELD(recording.format), Rule::Clamp, 0, 3},
    {"Recording", "Bitrate", FIELD(recording.bitrate)},

    {"Speech", "TrackChange", FIELD(speech.trackChange)},
    {"Speech", "Volume", FIELD(speech.volume)},
    {"Speech", "Effect", FIELD(speech.effect)},
    {"Speech", "YTHybrid", FIELD(speech.ytHybrid)},

    {"Movement", "Seek1s", FIELD(movement.seek1s)},
    {"Movement", "Seek5s", FIELD(movement.seek5s)},
    {"Movement", "Seek10s", FIELD(movement.seek10s)},
    {"Movement", "Seek30s", FIELD(movement.seek30s)},
    {"Movement", "Seek1m", FIELD(movement.seek1m)},
    {"Movement", "Seek5m", FIELD(movement.seek5m)},
    {"Movement", "Seek10m", FIELD(movement.seek10m)},
    {"Movement", "Seek30m", FIELD(movement.seek30m)},
    {"Movement", "Seek1h", FIELD(movement.seek1h)},
    {"Movement", "Seek1t", FIELD(movement.seek1t)},
    {"Movement", "Seek5t", FIELD(movement.seek5t)},
    {"Movement", "Seek10t", FIELD(movement.seek10t)},
    {"Movement", "ChapterSeek", FIELD(movement.chapterSeek)},
    {"Movement", "CurrentSeek", FIELD(movement.currentSeek), Rule::CurrentSeek},

    {"Video", "HardwareDecoding", FIELD(video.hardwareDecoding)},
    {"Video", "VideoOutput", FIELD(video.videoOutput), Rule::None, 0, 0, 63},

    {"General", "Language", FIELD(general.language), Rule::Language, 0, 0, 7},

    {"Web", "RadioBrowserHost", FIELD(web.radioBrowserHost), Rule::None, 0, 0, 511},
    {"Web", "TuneInHost", FIELD(web.tuneInHost), Rule::None, 0, 0, 511},
    {"Web", "IHeartRadioHost", FIELD(web.iHeartRadioHost), Rule::None, 0, 0, 511},
    {"Web", "ITunesSearchHost", FIELD(web.iTunesSearchHost), Rule::None, 0, 0, 511},

    {"Update", "ReleaseApiHost", FIELD(update.releaseApiHost), Rule::None, 0, 0, 511},
};

// Longest path kept for the impulse-response file (PATH_MAX less the terminator).
constexpr int kPathMaxChars = 4095;

// [DSPEffects], read and written with the effect chain rather than with the preferences.
const PrefKey kDspEffectKeys[] = {
    {"DSPEffects", "Reverb", FIELD(dspEffects.reverb), Rule::ReverbSwitch},
    {"DSPEffects", "Echo", FIELD(dspEffects.echo)},
    {"DSPEffects", "EQ", FIELD(dspEffects.eq)},
    {"DSPEffects", "Compressor", FIELD(dspEffects.compressor)},
    {"DSPEffects", "StereoWidth", FIELD(dspEffects.stereoWidth)},
    {"DSPEffects", "CenterCancel", FIELD(dspEffects.centerCancel)},
    {"DSPEffects", "Convolution", FIELD(dspEffects.convolution)},
    {"DSPEffects", "SpatialAudio", FIELD(dspEffects.spatialAudio)},
    {"DSPEffects", "ConvolutionIR", FIELD(dspEffects.convolutionIR), Rule::None, 0, 0, kPathMaxChars},
};

#undef FIELD

// Neither this section nor the recent files have a row in a table: their keys are built from
// kDspParamKeys or from an index.
constexpr const char* kDspParamsSection = "DSPParams";
constexpr const char* kRecentSection = "RecentFiles";
// Longest recent-file entry kept when it is read; writing does not cut it.
constexpr int kRecentFileMaxChars = 259;

// Merges the per-type lambdas into one visitor so std::visit can call the lambda that matches the
// field's accessor type.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
// Lets Overloaded{...} deduce its base types from the lambdas passed in braces.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// The percent a default value is written as, so a missing key and a saved default read the same.
int toPercent(float value) {
    // Adds 0.5 before truncating so float error cannot lose a point, for example 0.02f gives
    // 1.99999995 + 0.5, truncated to 2, and 1.0f gives 100.
    return static_cast<int>(static_cast<double>(value) * 100.0 + 0.5);
}

// The first switch that is on among count, or fallback when none is.
template <class On>
int firstOn(int count, int fallback, On on) {
    // The switches are tried in index order, so with count 4 and only switches 1 and 3 on, the
    // result is 1.
    for (int i = 0; i < count; ++i) {
        if (on(i)) return i;
    }
    return fallback;
}

// s is the record being filled, so the CurrentEffect and CurrentSeek cases see switches read
// earlier in the same pass; this is why those keys come last in their sections.
int normaliseInt(const PrefKey& k, int v, const AppSettings& s) {
    switch (k.rule) {
        case Rule::Clamp:
            // For example BufferSize 50 becomes 100 and 9000 becomes 5000.
            return std::clamp(v, static_cast<int>(k.lo), static_cast<int>(k.hi));
        case Rule::ZeroOutside:
            // Unlike Clamp, an out-of-range value falls back to zero instead of to the nearer
            // limit: RepeatMode 5 becomes 0, not 2.
            return v < static_cast<int>(k.lo) || v > static_cast<int>(k.hi) ? 0 : v;
        case Rule::CurrentEffect:
            if (v >= 0 && v < kStreamEffectCount && s.effects.streamEffectOn(v)) return v;
            // With the stored effect 2 while tempo is off and only pitch is on, this gives 1; with
            // no effect on it gives 0.
            return firstOn(kStreamEffectCount, 0, [&](int i) { return s.effects.streamEffectOn(i); });
        case Rule::CurrentSeek:
            if (v >= 0 && v < kSeekUnitCount && s.movement.unitOn(v)) return v;
            // The fallback is unit 1 even when seek5s is off, so currentSeek can name a unit that
            // is off when every unit is off.
            return firstOn(kSeekUnitCount, 1, [&](int i) { return s.movement.unitOn(i); });
        default:
            return v;
    }
}

// Trims spaces and compares without case, so " FR " gives "fr" and every other code, such as "de",
// gives "en"; fromSystem is set only when the trimmed text is empty.
std::string normaliseLanguage(std::string_view stored, bool* fromSystem) {
    const std::string_view code = trimAscii(stored);
    if (fromSystem) *fromSystem = code.empty();
    return equalsIgnoreAsciiCase(code, "fr") ? "fr" : "en";
}

// Rows are read in table order, and later rows may depend on fields that earlier rows have already
// set in s.
void readKeys(const IniFile& ini, AppSettings& s, SecretVault* vault, const PrefKey* begin,
              const PrefKey* end) {
    // A fresh record supplies each missing key's default, so a value already in s is never used as
    // a fallback.
    AppSettings defaults;  // the record's initialisers are the defaults for missing keys
    for (const PrefKey* k = begin; k != end; ++k) {
        std::visit(
            Overloaded{
                [&](BoolField f) { f(s) = ini.getBool(k->section, k->name, f(defaults)); },
                [&](IntField f) { f(s) = normaliseInt(*k, ini.getInt(k->section, k->name, f(defaults)), s); },
                [&](PercentField f) {
                    // The default is passed as a whole percent, so a missing key rounds the same
                    // way as a default that was saved as a percent.
                    float v = ini.getPercent(k->section, k->name, toPercent(f(defaults)));
                    if (k->rule == Rule::Clamp) {
                        v = std::clamp(v, static_cast<float>(k->lo), static_cast<float>(k->hi));
                    } else if (k->rule == Rule::Volume) {
                        // allowAmplify comes from an earlier row, so with it on a stored volume of
                        // 3 stays 3, and with it off it becomes 1.
                        v = std::clamp(v, 0.0f, s.playback.allowAmplify ? 4.0f : 1.0f);
                    }
                    f(s) = v;
                },
                [&](RealField f) {
                    double v = ini.getReal(k->section, k->name, f(defaults));
                    // Only Clamp rows are bounded; the EQ frequencies are taken as stored.
                    if (k->rule == Rule::Clamp) v = std::clamp(v, k->lo, k->hi);
                    f(s) = v;
                },
                [&](TextField f) {
                    // The row's arg is the longest text kept, such as 255 characters for the
                    // device name.
                    const auto maxChars = static_cast<std::size_t>(k->arg);
                    std::string v = ini.getString(k->section, k->name, f(defaults), maxChars);
                    switch (k->rule) {
                        case Rule::Discard:
                            // The stored text is read but replaced by the record's default, so the
                            // extractor path is always worked out again at start-up.
                            v = f(defaults);
                            break;
                        case Rule::ApiKey: {
                            // The marker or the clear key, whole: cutting a marker would break it.
                            const std::string stored = ini.getString(k->section, k->name);
                            // A marker is revealed whole and the revealed key is then cut to
                            // maxChars; without a vault the key becomes empty.
                            if (SecretVault::isMarker(stored)) {
                                v = vault ? truncateUtf8(vault->reveal(stored), maxChars) : std::string();
                            } else if (vault) {
                                vault->reveal(stored);  // tells the vault the key is not stored yet
                            }
                            break;
                        }
                        case Rule::Language:
                            // A missing key means "follow the system", like an empty one.
                            v = normaliseLanguage(ini.getString(k->section, k->name, {}, maxChars),
                                                  &s.general.languageFromSystem);
                            break;
                        default:
                            break;
                    }
                    // Each branch leaves the final text in v, so this single assignment stores it
                    // whatever the rule was.
                    f(s) = std::move(v);
                },
            },
            k->field);
    }
}

// Returns false when the API key could not be protected.
bool writeKeys(IniFile& ini, const AppSettings& s, SecretVault* vault, const PrefKey* begin,
               const PrefKey* end) {
    AppSettings& src = const_cast<AppSettings&>(s);  // the accessors only read here
    // Only an ApiKey row can clear this flag, so a table without one always returns true.
    bool keyKept = true;
    for (const PrefKey* k = begin; k != end; ++k) {
        std::visit(Overloaded{
                       [&](BoolField f) {
                           const bool on =
                               k->rule == Rule::ReverbSwitch ? s.effects.reverbAlgorithm > 0 : f(src);
                           ini.setBool(k->section, k->name, on);
                       },
                       [&](IntField f) { ini.setInt(k->section, k->name, f(src)); },
                       [&](PercentField f) { ini.setPercent(k->section, k->name, f(src)); },
                       [&](RealField f) { ini.setReal(k->section, k->name, f(src), k->arg); },
                       [&](TextField f) {
                           const std::string& v = f(src);
                           if (k->rule == Rule::ApiKey) {
                               // stored stays empty unless protect fills it in, so the clear key
                               // is never passed to setString.
                               std::string stored;
                               if (vault) {
                                   keyKept = vault->protect(v, stored);
                               } else {
                                   // With no vault the key counts as kept only when there was
                                   // nothing to keep.
                                   keyKept = v.empty();
                               }
                               ini.setString(k->section, k->name, stored);
                           } else if (k->rule == Rule::Language) {
                               // Written in normalised form, so "FR" in the record is saved as
                               // "fr".
                               ini.setString(k->section, k->name, normaliseLanguage(v, nullptr));
                           } else {
                               ini.setString(k->section, k->name, v);
                           }
                       },
                   },
                   k->field);
    }
    return keyKept;
}

}  // namespace

// The indexes follow the cycle order 0 to 3; any other index, including a negative one, counts as
// off.
bool EffectsSettings::streamEffectOn(int effect) const {
    switch (effect) {
        case 0:
            return volume;
        case 1:
            return pitch;
        case 2:
            return tempo;
        case 3:
            return rate;
        default:
            return false;
    }
}

bool MovementSettings::unitOn(int unit) const {
    // Member pointers indexed by unit number; chapterSeek has no index here, so it never takes
    // part in picking currentSeek.
    static constexpr bool MovementSettings::*kUnits[kSeekUnitCount] = {
        &MovementSettings::seek1s,  &MovementSettings::seek5s,  &MovementSettings::seek10s,
        &MovementSettings::seek30s, &MovementSettings::seek1m,  &MovementSettings::seek5m,
        &MovementSettings::seek10m, &MovementSettings::seek30m, &MovementSettings::seek1h,
        &MovementSettings::seek1t,  &MovementSettings::seek5t,  &MovementSettings::seek10t,
    };
    // The range check comes first, so an index outside 0 to 11 returns false without reading the
    // array.
    return unit >= 0 && unit < kSeekUnitCount && this->*kUnits[unit];
}

// A linear search without case, so "reverbmix" gives 0 and a name not in the table gives -1.
int dspParamIndex(std::string_view name) {
    for (std::size_t i = 0; i < kDspParamKeys.size(); ++i) {
        if (equalsIgnoreAsciiCase(kDspParamKeys[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

std::optional<double> DspParamsSettings::get(std::string_view name) const {
    const int i = dspParamIndex(name);
    // Both an unknown name and a parameter that has no value give nullopt, so callers cannot tell
    // the two apart.
    return i < 0 ? std::nullopt : values[static_cast<std::size_t>(i)];
}

bool DspParamsSettings::set(std::string_view name, double value) {
    const int i = dspParamIndex(name);
    if (i < 0) return false;
    values[static_cast<std::size_t>(i)] = value;
    return true;
}

bool endOfStreamLoadsOnly(const PlaybackSettings& playback) {
    // A repeat mode outside 1 and 2 counts as off: autoAdvance off with repeatMode 3 returns true.
    const bool repeating = playback.repeatMode == 1 || playback.repeatMode == 2;
    return !playback.autoAdvance && !repeating;
}

// A function-local static, built on the first call and kept for the life of the process.
AppSettings& appSettings() {
    static AppSettings settings;
    return settings;
}

void loadSettings(const IniFile& ini, AppSettings& s, SecretVault* vault) {
    // Only the preference table is read here; the effect chain is read later by
    // loadEffectsAndRecent.
    readKeys(ini, s, vault, std::begin(kPrefKeys), std::end(kPrefKeys));
}

void loadSettings(const IniFile& ini, AppSettings& s) {
    loadSettings(ini, s, &secretVaultFor(ini.path()));
}

void loadEffectsAndRecent(const IniFile& ini, AppSettings& s) {
    // No vault is needed because this table has no ApiKey row.
    readKeys(ini, s, nullptr, std::begin(kDspEffectKeys), std::end(kDspEffectKeys));

    for (std::size_t i = 0; i < kDspParamKeys.size(); ++i) {
        const auto text = ini.value(kDspParamsSection, kDspParamKeys[i].name);
        // A missing or blank value leaves the parameter unset, so the effect keeps its built-in
        // default rather than 0.
        if (text && !trimAscii(*text).empty()) {
            s.dspParams.values[i] = ini.getReal(kDspParamsSection, kDspParamKeys[i].name, 0.0);
        } else {
            s.dspParams.values[i].reset();
        }
    }

    // Entries are cleared first and empty slots are skipped, so File0 and File2 alone give a
    // two-entry list with no gap.
    s.recentFiles.files.clear();
    for (std::size_t i = 0; i < kMaxRecentFiles; ++i) {
        std::string file = ini.getString(kRecentSection, "File" + std::to_string(i), {}, kRecentFileMaxChars);
        if (!file.empty()) s.recentFiles.files.push_back(std::move(file));
    }
}

bool writeSettings(IniFile& ini, const AppSettings& s, SecretVault* vault) {
    // Only the preference table can lose the API key, so the result of the effect-table write is
    // not needed.
    const bool keyKept = writeKeys(ini, s, vault, std::begin(kPrefKeys), std::end(kPrefKeys));
    writeKeys(ini, s, nullptr, std::begin(kDspEffectKeys), std::end(kDspEffectKeys));

    for (std::size_t i = 0; i < kDspParamKeys.size(); ++i) {
        // Nothing is written for an unset parameter, and no key is removed from the section for
        // it.
        if (const auto& v = s.dspParams.values[i]) {
            ini.setReal(kDspParamsSection, kDspParamKeys[i].name, *v, kDspParamKeys[i].decimals);
        }
    }

    // Clearing before rewriting drops old File entries beyond the new count, so a list cut from 10
    // to 3 leaves no File3 to File9.
    ini.clearSection(kRecentSection);
    const std::size_t count = std::min(s.recentFiles.files.size(), kMaxRecentFiles);
    for (std::size_t i = 0; i < count; ++i) {
        ini.setString(kRecentSection, "File" + std::to_string(i), s.recentFiles.files[i]);
    }
    return keyKept;
}

bool writeSettings(IniFile& ini, const AppSettings& s) {
    return writeSettings(ini, s, &secretVaultFor(ini.path()));
}

int readAllowMultipleInstances(const std::string& iniPath) {
    IniFile ini;
    ini.load(iniPath);
    // Read as an int with 0 as the default, so whatever number is stored is returned unchanged.
    return ini.getInt("Playback", "AllowMultipleInstances", 0);
}

bool saveSettingsFile(const std::string& iniPath, const AppSettings& s, SecretVault* vault,
                      std::string* err) {
    IniFile ini;
    // Loading must succeed before anything is written, since saving a fresh, empty IniFile would
    // drop the sections owned elsewhere.
    if (!ini.load(iniPath, err)) return false;
    const bool keyKept = writeSettings(ini, s, vault);
    if (!ini.save(iniPath, err)) return false;
    // The key's result is checked only after the save, so the rest of the settings are on disk
    // even when the key was not kept.
    if (!keyKept) {
        if (err)
            *err = "the API key could be kept neither in the keyring nor in the key file; it was not saved";
        return false;
    }
    return true;
}

bool saveSettingsFile(const std::string& iniPath, const AppSettings& s, std::string* err) {
    return saveSettingsFile(iniPath, s, &secretVaultFor(iniPath), err);
}

SecretVault& secretVaultFor(const std::string& iniPath) {
    // Keyed by the path string, with one vault per settings file, made on the first call and kept
    // until the process ends.
    static std::map<std::string, std::unique_ptr<SecretVault>> vaults;
    auto& vault = vaults[iniPath];
    if (!vault) vault = makePlatformSecretVault(iniPath);
    return *vault;
}

}  // namespace lirevo
