#pragma once
// AppSettings: the user's preferences, one field per key of the settings file, grouped by section
// (`s.playback.volume`, `s.effects.volume` and `s.speech.volume` are three different keys). The
// initialisers below are the defaults used for a missing key.
//
// Filled from "Lirevo.ini" once at start-up (loadSettings, then loadEffectsAndRecent while the main
// window is created), read and changed in place by the rest of the program, and written back as a
// whole by saveSettingsFile. The UI thread owns the record; a worker may read a field that does not
// change while it runs (paths, the API key, the extractor path) from a copy it was given.
//
// Sections of the same file owned elsewhere ([State], [Playlist], [Hotkeys], [Presets] and the preset
// sections, [YouTube] YtdlpVersion) are never touched here and survive a save.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ini_file.h"

namespace lirevo {

class SecretVault;

struct PlaybackSettings {
    std::string deviceName;   // output device, looked up by name when the engine starts
    int rewindOnPauseMs = 0;  // >= 0
    bool allowAmplify = false;
    bool rememberState = false;
    int rememberPosMinutes = 0;  // minutes
    bool bringToFront = true;
    bool minimizeToTray = true;
    bool loadFolder = false;
    bool registerFileTypes = false;
    float volumeStep = 0.02f;  // 0.01 .. 0.25
    bool showTitleInWindow = true;
    float volume = 1.0f;  // 0 .. 1, or 0 .. 4 with allowAmplify
    double pitch = 0.0;   // semitones, -12 .. 12
    double tempo = 0.0;   // percent, -75 .. 200
    double rate = 1.0;    // factor, 0.25 .. 4
    bool shuffle = false;
    bool autoAdvance = true;
    int repeatMode = 0;  // 0 .. 2
    bool playlistFollow = true;
    bool checkForUpdates = true;
    bool allowMultipleInstances = false;
    bool operator==(const PlaybackSettings&) const = default;
};

// The end of a stream plays the next item, unless neither auto-advance nor a repeat mode is on: then it
// only loads it, paused. A repeat mode outside 0 .. 2 counts as off.
bool endOfStreamLoadsOnly(const PlaybackSettings& playback);

struct AdvancedSettings {
    int bufferSize = 500;    // ms, 100 .. 5000
    int updatePeriod = 100;  // ms, 5 .. 500
    int tempoAlgorithm = 0;  // 0 .. 2
    bool legacyVolume = false;
    bool disableBatchDelay = false;
    double eqBassFreq = 50.0;       // Hz
    double eqMidFreq = 1000.0;      // Hz
    double eqTrebleFreq = 12000.0;  // Hz
    bool operator==(const AdvancedSettings&) const = default;
};

struct SoundTouchSettings {
    bool antiAliasFilter = true;
    int aaFilterLength = 32;  // 8 .. 128
    bool quickAlgorithm = false;
    int sequenceMs = 82;    // 0 .. 200
    int seekWindowMs = 28;  // 0 .. 100
    int overlapMs = 8;      // 0 .. 50
    bool preventClick = false;
    int algorithm = 1;  // 0 .. 2
    bool operator==(const SoundTouchSettings&) const = default;
};

struct SpeedySettings {
    bool nonlinearSpeedup = true;
    bool operator==(const SpeedySettings&) const = default;
};

struct SignalsmithSettings {
    int preset = 0;         // 0 .. 1
    int tonalityLimit = 0;  // Hz, 0 .. 20000
    bool operator==(const SignalsmithSettings&) const = default;
};

inline constexpr int kStreamEffectCount = 4;  // volume, pitch, tempo, rate

struct EffectsSettings {
    int reverbAlgorithm = 0;  // 0 .. 3; 0 = reverb off
    // Which stream effects take part in the effect cycle, in cycle order 0 .. 3.
    bool volume = true;
    bool pitch = false;
    bool tempo = false;
    bool rate = false;
    int currentEffect = 0;  // a stream effect that is on (0 when none is)
    int rateStepMode = 0;   // 0 .. 1
    bool streamEffectOn(int effect) const;
    bool operator==(const EffectsSettings&) const = default;
};

struct MidiSettings {
    std::string soundFont;
    int maxVoices = 128;  // 1 .. 1000
    bool sincInterp = false;
    bool operator==(const MidiSettings&) const = default;
};

struct YouTubeSettings {
    // The extractor actually found at this start; the stored value is never trusted.
    std::string ytdlpPath;
    // As the user typed it. In the file only as a marker naming the secret store that holds it.
    std::string apiKey;
    bool videoMode = false;
    bool clearCacheOnExit = false;
    int cacheLimitMB = 0;  // MB, 0 = no limit
    // Where the Data API is asked and where watch and playlist addresses point: a host, host:port, or
    // a base "http(s)://host:port".
    std::string apiHost = "www.googleapis.com";
    std::string webHost = "www.youtube.com";
    bool operator==(const YouTubeSettings&) const = default;
};

// Where the station directories and the podcast search are asked: a host, host:port, or a base
// "http(s)://host:port".
struct WebSettings {
    std::string radioBrowserHost = "all.api.radio-browser.info";
    std::string tuneInHost = "https://opml.radiotime.com";
    std::string iHeartRadioHost = "api.iheart.com";
    std::string iTunesSearchHost = "itunes.apple.com";  // the podcast search
    bool operator==(const WebSettings&) const = default;
};

// Where the program asks for its releases: a host, host:port, or a base "https://host:port" (https
// only; anything else means the default).
struct UpdateSettings {
    std::string releaseApiHost = "api.github.com";
    bool operator==(const UpdateSettings&) const = default;
};

struct DownloadsSettings {
    std::string path;
    bool organizeByFeed = false;
    bool operator==(const DownloadsSettings&) const = default;
};

struct RecordingSettings {
    std::string path;
    std::string nameTemplate = "%Y-%m-%d_%H-%M-%S";  // key "Template"
    int format = 0;                                  // 0 .. 3
    int bitrate = 192;                               // kbps
    bool operator==(const RecordingSettings&) const = default;
};

struct SpeechSettings {
    bool trackChange = false;
    bool volume = true;
    bool effect = true;
    bool ytHybrid = true;
    bool operator==(const SpeechSettings&) const = default;
};

inline constexpr int kSeekUnitCount = 12;  // the chapter unit (12) is never stored

struct MovementSettings {
    // Seek units in unit order 0 .. 11.
    bool seek1s = false;
    bool seek5s = true;
    bool seek10s = false;
    bool seek30s = false;
    bool seek1m = false;
    bool seek5m = false;
    bool seek10m = false;
    bool seek30m = false;
    bool seek1h = false;
    bool seek1t = false;
    bool seek5t = false;
    bool seek10t = false;
    bool chapterSeek = true;
    int currentSeek = 1;  // a unit that is on (1 when none is)
    bool unitOn(int unit) const;
    bool operator==(const MovementSettings&) const = default;
};

struct VideoSettings {
    bool hardwareDecoding = true;
    std::string videoOutput = "gpu";
    bool operator==(const VideoSettings&) const = default;
};

struct GeneralSettings {
    // The interface language, "en" or "fr". When the file left it empty, languageFromSystem is true and
    // language is "en" until start-up has chosen from the system's language and stored its choice here;
    // the code stored here is what the next save writes.
    std::string language = "en";
    bool languageFromSystem = true;
    bool operator==(const GeneralSettings&) const = default;
};

struct DspEffectsSettings {
    bool reverb = false;  // written as reverbAlgorithm > 0
    bool echo = false;
    bool eq = false;
    bool compressor = false;
    bool stereoWidth = false;
    bool centerCancel = false;
    bool convolution = false;
    bool spatialAudio = false;
    std::string convolutionIR;  // impulse-response file
    bool operator==(const DspEffectsSettings&) const = default;
};

struct DspParamKey {
    const char* name;  // key in [DSPParams]
    int decimals;      // digits written after the point
};

inline constexpr std::array<DspParamKey, 34> kDspParamKeys{{
    {"ReverbMix", 2},
    {"ReverbRoom", 2},
    {"ReverbDamp", 2},
    {"DX8ReverbTime", 2},
    {"DX8ReverbHFRatio", 3},
    {"DX8ReverbMix", 2},
    {"I3DL2Room", 2},
    {"I3DL2DecayTime", 2},
    {"I3DL2Diffusion", 2},
    {"I3DL2Density", 2},
    {"EchoDelay", 2},
    {"EchoFeedback", 2},
    {"EchoMix", 2},
    {"EQPreamp", 2},
    {"EQBass", 2},
    {"EQMid", 2},
    {"EQTreble", 2},
    {"CompThreshold", 2},
    {"CompRatio", 2},
    {"CompAttack", 2},
    {"CompRelease", 2},
    {"CompGain", 2},
    {"StereoWidth", 2},
    {"CenterCancel", 2},
    {"ConvolutionMix", 2},
    {"ConvolutionGain", 2},
    {"SpatialBlend", 2},
    {"SpatialWidth", 2},
    {"SpatialRotation", 2},
    {"SpatialMode", 2},
    {"SpatialRearCenter", 2},
    {"SpatialX", 2},
    {"SpatialY", 2},
    {"SpatialZ", 2},
}};

// Index of a [DSPParams] name in kDspParamKeys (ASCII case-insensitive), or -1.
int dspParamIndex(std::string_view name);

struct DspParamsSettings {
    // Indexed like kDspParamKeys. Unset: the file did not give the value, so the effect keeps its
    // built-in default and nothing is written for it.
    std::array<std::optional<double>, kDspParamKeys.size()> values{};
    std::optional<double> get(std::string_view name) const;
    bool set(std::string_view name, double value);  // false for an unknown name
    bool operator==(const DspParamsSettings&) const = default;
};

inline constexpr std::size_t kMaxRecentFiles = 10;

struct RecentFilesSettings {
    std::vector<std::string> files;  // most recent first, at most kMaxRecentFiles
    bool operator==(const RecentFilesSettings&) const = default;
};

struct AppSettings {
    PlaybackSettings playback;
    AdvancedSettings advanced;
    SoundTouchSettings soundTouch;
    SpeedySettings speedy;
    SignalsmithSettings signalsmith;
    EffectsSettings effects;
    MidiSettings midi;
    YouTubeSettings youTube;
    WebSettings web;
    UpdateSettings update;
    DownloadsSettings downloads;
    RecordingSettings recording;
    SpeechSettings speech;
    MovementSettings movement;
    VideoSettings video;
    GeneralSettings general;
    DspEffectsSettings dspEffects;
    DspParamsSettings dspParams;
    RecentFilesSettings recentFiles;
    bool operator==(const AppSettings&) const = default;
};

// The process-wide record. UI thread only.
AppSettings& appSettings();

// Reads every preference section ([Playback] .. [General]) into s, each value normalised as it is
// read; a missing key takes the default. [YouTube] ApiKey is revealed through vault (null: a key in
// clear is still read, a marker gives ""); YtdlpPath is read and dropped. The interface language is
// not applied here: the caller does that from s.general.
void loadSettings(const IniFile& ini, AppSettings& s, SecretVault* vault);
// Same, with the platform vault of the file the IniFile was loaded from.
void loadSettings(const IniFile& ini, AppSettings& s);

// Reads [DSPEffects], [DSPParams] and [RecentFiles] (once the effect defaults exist).
void loadEffectsAndRecent(const IniFile& ini, AppSettings& s);

// Writes every preference key, [DSPEffects], [DSPParams] (only the parameters that have a value) and
// [RecentFiles] (cleared and rewritten) into ini; other sections stay as they are. Returns false when
// the API key could be kept by no secret store: it is then written as "" rather than in clear.
bool writeSettings(IniFile& ini, const AppSettings& s, SecretVault* vault);
bool writeSettings(IniFile& ini, const AppSettings& s);

// [Playback] AllowMultipleInstances straight from the file (0 when missing), before anything is loaded.
int readAllowMultipleInstances(const std::string& iniPath);

// Loads the file as it stands, writes s into it and saves it atomically, so the sections owned by
// other parts of the program are kept. False, with err saying why, when the file could not be read
// (nothing is written then: it would lose those sections), could not be written (the old file stays),
// or the API key could not be stored (the rest of the file was saved). The caller logs err.
bool saveSettingsFile(const std::string& iniPath, const AppSettings& s, SecretVault* vault, std::string* err);
bool saveSettingsFile(const std::string& iniPath, const AppSettings& s, std::string* err);

// The platform vault for a settings file, made on first use and kept for the process. UI thread only.
SecretVault& secretVaultFor(const std::string& iniPath);

}  // namespace lirevo
