/*
 * Keeps the options dialog's controls in one table and moves values between the settings record
 * and the dialog. fillOptions walks the table and turns the record into an OptionValues of check
 * states, choice indices and texts keyed by control id. The dialog edits that and hands it back to
 * applyOptions, which copies it into the record in numbered steps, calls OptionsActions for
 * changes that act on the running program, and saves last. Each table row carries accessor lambdas
 * that reach its record field, and kStepOf decides which step copies each plain control.
 * layoutAuditReport turns a list of controls whose text did not fit into readable lines.
 */
#include "settings/options_model.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "settings/app_settings.h"

namespace lirevo {
namespace {

// Accessors for the table: a flag, a number, a text of the record.
#define FLAG(field) [](AppSettings& s) -> bool& { return s.field; }
// Expands to two designated initializers, .get and .set, so it stands among a row's other
// designators without braces. C++20 requires designators in member order, which is why every use
// sits after .labelId and before .items or the range. Both accessors pass through double: a stored
// bitrate of 192 reads as 192.0, and a chosen 192.0 is cast back to the field's own type.
#define NUM(field)                                                            \
    .get = [](const AppSettings& s) { return static_cast<double>(s.field); }, \
    .set = [](AppSettings& s, double v) { s.field = static_cast<decltype(s.field)>(v); }
// Like FLAG, returns a reference into the record, so one lambda serves fillOptions for reading and
// copyBack for writing.
#define TEXT(field) [](AppSettings& s) -> std::string& { return s.field; }

using K = OptionKind;

// Each item pairs a visible text with the value stored in the record, here minutes with Off as 0;
// fillOptions selects the item whose value equals the stored one.
constexpr OptionItem kRememberItems[] = {{"Off", 0},         {"5 minutes", 5},   {"10 minutes", 10},
                                         {"20 minutes", 20}, {"30 minutes", 30}, {"45 minutes", 45},
                                         {"60 minutes", 60}};
// Values are percentages, while the record keeps a fraction. The volume-step row's get multiplies
// by 100 and rounds, so a stored 0.05f (5.0000000745 after scaling) still matches the 5% item
// exactly, and its set divides by 100 again.
constexpr OptionItem kVolumeStepItems[] = {{"1%", 1},   {"2%", 2},   {"5%", 5},  {"10%", 10},
                                           {"15%", 15}, {"20%", 20}, {"25%", 25}};
// The values 0 and 1 are what the language row's get returns for a stored code other than "fr" and
// for "fr", and what step 10 of applyOptions turns back into a code.
constexpr OptionItem kLanguageItems[] = {{"English", 0}, {"Français", 1}};
// Each value equals its position in the list, so an index of 1 or 2 means MP3 or OGG, as
// bitrateApplies expects.
constexpr OptionItem kFormatItems[] = {
    {"WAV (lossless)", 0}, {"MP3", 1}, {"OGG Vorbis", 2}, {"FLAC (lossless)", 3}};
// Values are kbps. The bitrate row falls back to item 2 (192) when the stored rate is none of
// these.
constexpr OptionItem kBitrateItems[] = {{"128 kbps", 128}, {"160 kbps", 160}, {"192 kbps", 192},
                                        {"224 kbps", 224}, {"256 kbps", 256}, {"320 kbps", 320}};
// Stored as effects.rateStepMode: 0 for steps of 0.01x, 1 for semitone steps.
constexpr OptionItem kRateStepItems[] = {{"0.01x", 0}, {"Semitone", 1}};
constexpr OptionItem kReverbItems[] = {
    {"Off", 0}, {"Freeverb (Musical)", 1}, {"DX8 (DirectX)", 2}, {"I3DL2 (Environmental)", 3}};
// Values are milliseconds. The buffer row falls back to item 3 (500 ms) when the stored size is
// none of these.
constexpr OptionItem kBufferItems[] = {{"100 ms", 100}, {"200 ms", 200},   {"300 ms", 300},
                                       {"500 ms", 500}, {"1000 ms", 1000}, {"2000 ms", 2000}};
// Values are milliseconds. The update period row falls back to item 4 (100 ms).
constexpr OptionItem kPeriodItems[] = {{"5 ms", 5},   {"10 ms", 10},   {"20 ms", 20},
                                       {"50 ms", 50}, {"100 ms", 100}, {"200 ms", 200}};
// The names the tempo processors give themselves are filled in by the dialog; the values are theirs.
constexpr OptionItem kTempoItems[] = {{"", 0}, {"", 1}, {"", 2}};
// Values are the filter lengths themselves. The row falls back to item 2 (32).
constexpr OptionItem kAaLengthItems[] = {{"8", 8}, {"16", 16}, {"32", 32}, {"64", 64}, {"128", 128}};
constexpr OptionItem kInterpolationItems[] = {{"Linear", 0}, {"Cubic", 1}, {"Shannon", 2}};
constexpr OptionItem kPresetItems[] = {{"", 0}, {"", 1}};

// One row per control, listed page by page. Check rows carry flag; Choice rows carry get, items
// and usually set; Number rows carry get and set with either a min–max range or a rule; Text and
// Password rows carry text. Note, Heading and Button rows carry only a label, with describes
// naming another row's id where given. Ids are what OptionValues, kStepOf, kDspSwitches and
// applyOptions refer to, so every id those reach through control() must appear here.
const OptionControl kControls[] = {
    // 0 Playback
    {.id = 502, .page = 0, .kind = K::Device, .label = "&Output device:", .labelId = 1000},
    {.id = 503,
     .page = 0,
     .kind = K::Check,
     .label = "&Allow volume above 100%",
     .flag = FLAG(playback.allowAmplify)},
    {.id = 504,
     .page = 0,
     .kind = K::Check,
     .label = "&Remember playback state on exit",
     .flag = FLAG(playback.rememberState)},
    {.id = 505,
     .page = 0,
     .kind = K::Choice,
     .label = "Remember p&osition if longer than:",
     .labelId = 1001,
     NUM(playback.rememberPosMinutes),
     .items = kRememberItems,
     .fallbackItem = 0},
    {.id = 531,
     .page = 0,
     .kind = K::Check,
     .label = "&Bring window to front when opening files",
     .flag = FLAG(playback.bringToFront)},
    {.id = 532,
     .page = 0,
     .kind = K::Check,
     .label = "&Load all files in folder when opening single file",
     .flag = FLAG(playback.loadFolder)},
    {.id = 539,
     .page = 0,
     .kind = K::Check,
     .label = "&Minimize to system tray",
     .flag = FLAG(playback.minimizeToTray)},
    {.id = 507,
     .page = 0,
     .kind = K::Check,
     .label = "Show &track name in window title",
     .flag = FLAG(playback.showTitleInWindow)},
    {.id = 901,
     .page = 0,
     .kind = K::Check,
     .label = "Auto-ad&vance to next playlist item",
     .flag = FLAG(playback.autoAdvance)},
    {.id = 904,
     .page = 0,
     .kind = K::Check,
     .label = "&Follow playback in playlist dialog",
     .flag = FLAG(playback.playlistFollow)},
    {.id = 998,
     .page = 0,
     .kind = K::Check,
     .label = "Check for &updates on startup",
     .flag = FLAG(playback.checkForUpdates)},
    {.id = 999,
     .page = 0,
     .kind = K::Check,
     .label = "Allow &multiple instances",
     .flag = FLAG(playback.allowMultipleInstances)},
    {.id = 548,
     .page = 0,
     .kind = K::Check,
     .label = "Register all supported &file types",
     .flag = FLAG(playback.registerFileTypes)},
    {.id = 902,
     .page = 0,
     .kind = K::Number,
     .label = "Re&wind on pause (ms):",
     .labelId = 903,
     NUM(playback.rewindOnPauseMs),
     .rule = NumberRule::NegativeIsZero},
    {.id = 506,
     .page = 0,
     .kind = K::Choice,
     .label = "Volu&me step:",
     .labelId = 1002,
     .get =
         [](const AppSettings& s) { return std::round(static_cast<double>(s.playback.volumeStep) * 100.0); },
     .set = [](AppSettings& s, double v) { s.playback.volumeStep = static_cast<float>(v / 100.0); },
     .items = kVolumeStepItems,
     .fallbackItem = 1},
    // Applied in its own step: the language is the program's, not only the record's.
    {.id = 1310,
     .page = 0,
     .kind = K::Choice,
     .label = "Lan&guage:",
     .labelId = 1311,
     .get = [](const AppSettings& s) { return s.general.language == "fr" ? 1.0 : 0.0; },
     .items = kLanguageItems,
     .fallbackItem = 0},

    // 1 Recording
    {.id = 1010,
     .page = 1,
     .kind = K::Note,
     .label = "Record audio output to file. Press R to toggle recording.",
     .describes = 830},
    {.id = 830,
     .page = 1,
     .kind = K::Text,
     .label = "&Output folder:",
     .labelId = 1011,
     .text = TEXT(recording.path)},
    {.id = 831, .page = 1, .kind = K::Button, .label = "&Browse...", .describes = 830},
    {.id = 832,
     .page = 1,
     .kind = K::Text,
     .label = "Filename &template:",
     .labelId = 1012,
     .text = TEXT(recording.nameTemplate)},
    {.id = 1013,
     .page = 1,
     .kind = K::Note,
     .label = "(Uses strftime format: %Y=year, %m=month, %d=day, %H=hour, %M=min, %S=sec)",
     .describes = 832},
    {.id = 833,
     .page = 1,
     .kind = K::Choice,
     .label = "&Format:",
     .labelId = 1014,
     NUM(recording.format),
     .items = kFormatItems},
    {.id = 834,
     .page = 1,
     .kind = K::Choice,
     .label = "&Bitrate:",
     .labelId = 1015,
     NUM(recording.bitrate),
     .items = kBitrateItems,
     .fallbackItem = 2},
    {.id = 1016,
     .page = 1,
     .kind = K::Note,
     .label = "(Bitrate only applies to MP3 and OGG formats)",
     .describes = 834},

    // 2 Downloads
    {.id = 1020,
     .page = 2,
     .kind = K::Note,
     .label = "Configure podcast episode download settings.",
     .describes = 980},
    {.id = 980,
     .page = 2,
     .kind = K::Text,
     .label = "&Downloads folder:",
     .labelId = 1021,
     .text = TEXT(downloads.path)},
    {.id = 981, .page = 2, .kind = K::Button, .label = "&Browse...", .describes = 980},
    {.id = 982,
     .page = 2,
     .kind = K::Check,
     .label = "&Organize downloads into folders by feed title",
     .flag = FLAG(downloads.organizeByFeed)},

    // 3 Speech
    {.id = 1030, .page = 3, .kind = K::Heading, .label = "Configure speech feedback for various events."},
    {.id = 840,
     .page = 3,
     .kind = K::Check,
     .label = "&Announce track changes",
     .flag = FLAG(speech.trackChange)},
    {.id = 841,
     .page = 3,
     .kind = K::Check,
     .label = "Speak &volume when adjusted",
     .flag = FLAG(speech.volume)},
    {.id = 842,
     .page = 3,
     .kind = K::Check,
     .label = "Speak &effect value when adjusted",
     .flag = FLAG(speech.effect)},
    {.id = 843,
     .page = 3,
     .kind = K::Check,
     .label = "Announce YouTube effects activation",
     .flag = FLAG(speech.ytHybrid)},

    // 4 Movement
    {.id = 1040, .page = 4, .kind = K::Heading, .label = "Seek amounts (use , and . to cycle):"},
    {.id = 510, .page = 4, .kind = K::Check, .label = "&1 second", .flag = FLAG(movement.seek1s)},
    {.id = 511, .page = 4, .kind = K::Check, .label = "&5 seconds", .flag = FLAG(movement.seek5s)},
    {.id = 512, .page = 4, .kind = K::Check, .label = "1&0 seconds", .flag = FLAG(movement.seek10s)},
    {.id = 513, .page = 4, .kind = K::Check, .label = "&30 seconds", .flag = FLAG(movement.seek30s)},
    {.id = 514, .page = 4, .kind = K::Check, .label = "1 &minute", .flag = FLAG(movement.seek1m)},
    {.id = 515, .page = 4, .kind = K::Check, .label = "5 m&inutes", .flag = FLAG(movement.seek5m)},
    {.id = 516, .page = 4, .kind = K::Check, .label = "10 min&utes", .flag = FLAG(movement.seek10m)},
    {.id = 545, .page = 4, .kind = K::Check, .label = "3&0 minutes", .flag = FLAG(movement.seek30m)},
    {.id = 546, .page = 4, .kind = K::Check, .label = "1 &hour", .flag = FLAG(movement.seek1h)},
    {.id = 517, .page = 4, .kind = K::Check, .label = "1 &track", .flag = FLAG(movement.seek1t)},
    {.id = 518, .page = 4, .kind = K::Check, .label = "5 t&racks", .flag = FLAG(movement.seek5t)},
    {.id = 519, .page = 4, .kind = K::Check, .label = "10 trac&ks", .flag = FLAG(movement.seek10t)},
    {.id = 900,
     .page = 4,
     .kind = K::Check,
     .label = "1 c&hapter (if available)",
     .flag = FLAG(movement.chapterSeek)},

    // 5 Global Hotkeys: built by the module that carries them.

    // 6 Effects
    {.id = 1050, .page = 6, .kind = K::Heading, .label = "Stream effects ([ ] to cycle, Up/Down to adjust):"},
    {.id = 550, .page = 6, .kind = K::Check, .label = "&Volume (0-400%)", .flag = FLAG(effects.volume)},
    {.id = 551,
     .page = 6,
     .kind = K::Check,
     .label = "&Pitch (-12 to +12 semitones)",
     .flag = FLAG(effects.pitch)},
    {.id = 552, .page = 6, .kind = K::Check, .label = "&Tempo (-50% to +100%)", .flag = FLAG(effects.tempo)},
    {.id = 553,
     .page = 6,
     .kind = K::Check,
     .label = "Playback &Rate (0.5x - 2x)",
     .flag = FLAG(effects.rate)},
    {.id = 554,
     .page = 6,
     .kind = K::Choice,
     .label = "Step:",
     .labelId = 1051,
     NUM(effects.rateStepMode),
     .items = kRateStepItems},
    {.id = 1052,
     .page = 6,
     .kind = K::Heading,
     .label = "DSP effects (enable to add their parameters to cycle list):"},
    {.id = 560,
     .page = 6,
     .kind = K::Choice,
     .label = "Re&verb:",
     .labelId = 1053,
     NUM(effects.reverbAlgorithm),
     .items = kReverbItems},
    {.id = 561, .page = 6, .kind = K::Check, .label = "&Echo", .flag = FLAG(dspEffects.echo)},
    {.id = 562, .page = 6, .kind = K::Check, .label = "E&Q (Bass/Mid/Treble)", .flag = FLAG(dspEffects.eq)},
    {.id = 563, .page = 6, .kind = K::Check, .label = "&Compressor", .flag = FLAG(dspEffects.compressor)},
    {.id = 564,
     .page = 6,
     .kind = K::Check,
     .label = "&Stereo Width (0-200%)",
     .flag = FLAG(dspEffects.stereoWidth)},
    {.id = 565,
     .page = 6,
     .kind = K::Check,
     .label = "Ce&nter Cancel (-100 to +100%)",
     .flag = FLAG(dspEffects.centerCancel)},
    {.id = 566,
     .page = 6,
     .kind = K::Check,
     .label = "&3D Audio (HRTF/Binaural)",
     .flag = FLAG(dspEffects.spatialAudio)},
    {.id = 920,
     .page = 6,
     .kind = K::Check,
     .label = "Co&nvolution Reverb",
     .flag = FLAG(dspEffects.convolution)},
    {.id = 921, .page = 6, .kind = K::ReadOnly, .label = "IR File:", .labelId = 1054},
    {.id = 922, .page = 6, .kind = K::Button, .label = "...", .describes = 921},

    // 7 Advanced
    {.id = 1060,
     .page = 7,
     .kind = K::Heading,
     .label = "Audio buffer settings (changes apply on next file load):"},
    {.id = 570,
     .page = 7,
     .kind = K::Choice,
     .label = "&Buffer size:",
     .labelId = 1061,
     NUM(advanced.bufferSize),
     .items = kBufferItems,
     .fallbackItem = 3},
    {.id = 571,
     .page = 7,
     .kind = K::Choice,
     .label = "&Update period:",
     .labelId = 1062,
     NUM(advanced.updatePeriod),
     .items = kPeriodItems,
     .fallbackItem = 4},
    {.id = 1063,
     .page = 7,
     .kind = K::Note,
     .label = "Lower values reduce latency but may cause audio glitches.",
     .describes = 570},
    {.id = 572,
     .page = 7,
     .kind = K::Choice,
     .label = "Tempo/pitch &algorithm (changes apply on next file load):",
     .labelId = 1064,
     NUM(advanced.tempoAlgorithm),
     .items = kTempoItems},
    {.id = 1065,
     .page = 7,
     .kind = K::Heading,
     .label = "EQ frequencies (Hz) - changes apply on next EQ enable:"},
    {.id = 573,
     .page = 7,
     .kind = K::Number,
     .label = "Bass (20-500):",
     .labelId = 1066,
     NUM(advanced.eqBassFreq),
     .min = 20,
     .max = 500,
     .integer = false},
    {.id = 574,
     .page = 7,
     .kind = K::Number,
     .label = "Mid (200-5k):",
     .labelId = 1067,
     NUM(advanced.eqMidFreq),
     .min = 200,
     .max = 5000,
     .integer = false},
    {.id = 575,
     .page = 7,
     .kind = K::Number,
     .label = "Treble (2k-20k):",
     .labelId = 1068,
     NUM(advanced.eqTrebleFreq),
     .min = 2000,
     .max = 20000,
     .integer = false},
    {.id = 576,
     .page = 7,
     .kind = K::Check,
     .label = "&Legacy volume (faster, but affects recordings)",
     .flag = FLAG(advanced.legacyVolume)},
    {.id = 577,
     .page = 7,
     .kind = K::Check,
     .label = "Disable &batch delay (only catches one file at a time)",
     .flag = FLAG(advanced.disableBatchDelay)},
    {.id = 578, .page = 7, .kind = K::Button, .label = "Reset station/podcast &order to alphabetical"},

    // 8 YouTube
    {.id = 762,
     .page = 8,
     .kind = K::Password,
     .label = "YouTube Data &API key (optional, enables search):",
     .labelId = 1071,
     .text = TEXT(youTube.apiKey)},
    {.id = 1072,
     .page = 8,
     .kind = K::Note,
     .label = "Get an API key from: console.cloud.google.com",
     .describes = 762},
    {.id = 1073,
     .page = 8,
     .kind = K::Note,
     .label = "Without API key, yt-dlp will be used for search (slower).",
     .describes = 762},
    {.id = 763,
     .page = 8,
     .kind = K::Check,
     .label = "Clear cache when Lirevo closes",
     .flag = FLAG(youTube.clearCacheOnExit)},
    {.id = 764, .page = 8, .kind = K::Button, .label = "Clear cache now..."},
    {.id = 765,
     .page = 8,
     .kind = K::Number,
     .label = "Limit cache size (MB, 0 = unlimited):",
     .labelId = 766,
     NUM(youTube.cacheLimitMB),
     .rule = NumberRule::NonNegative},

    // 9 SoundTouch
    {.id = 1080,
     .page = 9,
     .kind = K::Heading,
     .label = "SoundTouch settings (changes apply on next file load):"},
    {.id = 580,
     .page = 9,
     .kind = K::Check,
     .label = "&Anti-alias filter",
     .flag = FLAG(soundTouch.antiAliasFilter)},
    {.id = 581,
     .page = 9,
     .kind = K::Choice,
     .label = "AA filter &length:",
     .labelId = 1081,
     NUM(soundTouch.aaFilterLength),
     .items = kAaLengthItems,
     .fallbackItem = 2},
    {.id = 582,
     .page = 9,
     .kind = K::Check,
     .label = "&Quick algorithm (lower quality, less CPU)",
     .flag = FLAG(soundTouch.quickAlgorithm)},
    {.id = 586,
     .page = 9,
     .kind = K::Check,
     .label = "&Prevent click (reduces artifacts)",
     .flag = FLAG(soundTouch.preventClick)},
    {.id = 587,
     .page = 9,
     .kind = K::Choice,
     .label = "&Interpolation:",
     .labelId = 1082,
     NUM(soundTouch.algorithm),
     .items = kInterpolationItems,
     .fallbackItem = 1},
    {.id = 583,
     .page = 9,
     .kind = K::Number,
     .label = "&Sequence (ms):",
     .labelId = 1083,
     NUM(soundTouch.sequenceMs),
     .min = 0,
     .max = 200},
    {.id = 584,
     .page = 9,
     .kind = K::Number,
     .label = "See&k window:",
     .labelId = 1084,
     NUM(soundTouch.seekWindowMs),
     .min = 0,
     .max = 100},
    {.id = 585,
     .page = 9,
     .kind = K::Number,
     .label = "&Overlap:",
     .labelId = 1085,
     NUM(soundTouch.overlapMs),
     .min = 0,
     .max = 50},
    {.id = 1086,
     .page = 9,
     .kind = K::Note,
     .label = "(0 = automatic for Sequence/Seek window)",
     .describes = 583},

    // 10 Speedy
    {.id = 1090, .page = 10, .kind = K::Heading, .label = "Google Speedy algorithm settings:"},
    {.id = 1091,
     .page = 10,
     .kind = K::Note,
     .label = "Speedy uses nonlinear speedup optimized for speech.",
     .describes = 610},
    {.id = 1092,
     .page = 10,
     .kind = K::Note,
     .label = "It compresses vowels more than consonants for clarity.",
     .describes = 610},
    {.id = 610,
     .page = 10,
     .kind = K::Check,
     .label = "&Enable nonlinear speedup (recommended for speech)",
     .flag = FLAG(speedy.nonlinearSpeedup)},

    // 11 Rubber Band (the third processor; its settings keep their [Signalsmith] keys)
    {.id = 1100,
     .page = 11,
     .kind = K::Heading,
     .label = "Rubber Band settings (changes apply on next file load):"},
    {.id = 615,
     .page = 11,
     .kind = K::Choice,
     .label = "&Quality preset:",
     .labelId = 1101,
     NUM(signalsmith.preset),
     .items = kPresetItems},
    {.id = 616,
     .page = 11,
     .kind = K::Number,
     .label = "&Tonality limit (Hz, 0 = auto):",
     .labelId = 1102,
     NUM(signalsmith.tonalityLimit),
     .min = 0,
     .max = 20000},
    {.id = 1103,
     .page = 11,
     .kind = K::Note,
     .label = "Higher tonality limits preserve more harmonics during pitch shift.",
     .describes = 616},
    {.id = 1104,
     .page = 11,
     .kind = K::Note,
     .label = "Use 0 for automatic, or 4000-8000 for speech, 8000-16000 for music.",
     .describes = 616},

    // 12 MIDI
    {.id = 1110, .page = 12, .kind = K::Heading, .label = "MIDI playback settings (FluidSynth):"},
    {.id = 620,
     .page = 12,
     .kind = K::Text,
     .label = "&SoundFont (.sf2/.sf3):",
     .labelId = 1111,
     .text = TEXT(midi.soundFont)},
    {.id = 621, .page = 12, .kind = K::Button, .label = "&Browse...", .describes = 620},
    {.id = 622,
     .page = 12,
     .kind = K::Number,
     .label = "Ma&x voices (polyphony):",
     .labelId = 1112,
     NUM(midi.maxVoices),
     .min = 1,
     .max = 1000},
    {.id = 1113, .page = 12, .kind = K::Note, .label = "(1-1000, default 128)", .describes = 622},
    {.id = 623,
     .page = 12,
     .kind = K::Check,
     .label = "Use s&inc interpolation (higher quality, more CPU)",
     .flag = FLAG(midi.sincInterp)},
};

#undef FLAG
#undef NUM
#undef TEXT

// Indexed by a row's page field. Page 5 has a title but no rows in kControls.
constexpr std::string_view kPageTitles[kOptionsPageCount] = {
    "Playback", "Recording",  "Downloads", "Speech",      "Movement", "Global Hotkeys", "Effects", "Advanced",
    "YouTube",  "SoundTouch", "Speedy",    "Rubber Band", "MIDI"};

// The seek unit switches in unit order, and the stream effect switches in cycle order.
constexpr int kSeekUnitIds[kSeekUnitCount] = {510, 511, 512, 513, 514, 515, 516, 545, 546, 517, 518, 519};
constexpr int kStreamEffectIds[kStreamEffectCount] = {550, 551, 552, 553};
// The DSP switches with the effect group each one switches.
struct DspSwitch {
    // Id of a DSP check box row in kControls, read through its flag accessor.
    int id;
    // The number handed to setDspEffect to say which effect group to switch.
    int group;
};
// applyOptions walks this array in order, so setDspEffect calls come in this order, convolution
// (920) before 3D audio (566).
constexpr DspSwitch kDspSwitches[] = {{561, 1}, {562, 2}, {563, 3}, {564, 4}, {565, 5}, {920, 6}, {566, 7}};

// Which OK step copies each control back. Controls without a plain copy (the device, 503, 548, the
// switches with side effects, the language) are handled by their step's own code.
constexpr int kStepOf[][2] = {
    // step 1
    {504, 1},
    {531, 1},
    {532, 1},
    {539, 1},
    {507, 1},
    {901, 1},
    {904, 1},
    {998, 1},
    {999, 1},
    // step 2
    {902, 2},
    {980, 2},
    {982, 2},
    {506, 2},
    {505, 2},
    // step 5
    {510, 5},
    {511, 5},
    {512, 5},
    {513, 5},
    {514, 5},
    {515, 5},
    {516, 5},
    {545, 5},
    {546, 5},
    {517, 5},
    {518, 5},
    {519, 5},
    {900, 5},
    // step 7
    {550, 7},
    {551, 7},
    {552, 7},
    {553, 7},
    {554, 7},
    // step 8
    {572, 8},
    {573, 8},
    {574, 8},
    {575, 8},
    {577, 8},
    // step 9
    {762, 9},
    {763, 9},
    {765, 9},
    {830, 9},
    {832, 9},
    {833, 9},
    {834, 9},
    {840, 9},
    {841, 9},
    {842, 9},
    {843, 9},
    {580, 9},
    {581, 9},
    {582, 9},
    {586, 9},
    {587, 9},
    {583, 9},
    {584, 9},
    {585, 9},
    {610, 9},
    {615, 9},
    {616, 9},
    {620, 9},
    {622, 9},
    {623, 9},
};

// Looks up a row by id and dereferences the result unchecked. Every id passed here must exist in
// kControls, as the ids in kStepOf, kDspSwitches and the fixed ids used by applyOptions do.
const OptionControl& control(int id) {
    return *findOptionControl(id);
}

// A control absent from checks keeps the caller's value, so an OptionValues that reports only some
// boxes leaves the others as stored.
bool checkValue(const OptionValues& v, int id, bool fallback) {
    const auto found = v.checks.find(id);
    return found == v.checks.end() ? fallback : found->second;
}

// The value the selected item stands for; the stored value when nothing is selected.
double choiceValue(const OptionValues& v, const OptionControl& c, const AppSettings& s) {
    // Missing entry, negative index or index past the last item all count as no selection.
    const auto found = v.choices.find(c.id);
    // For example, index 6 on the six bitrate items falls back to the bitrate already stored, as
    // does -1.
    if (found == v.choices.end() || found->second < 0 || found->second >= static_cast<int>(c.items.size()))
        return c.get(s);
    // Index 2 on the bitrate row gives 192.
    return c.items[static_cast<std::size_t>(found->second)].value;
}

// The whole text as a number (surrounding blanks allowed); false when it is not one.
bool parseNumber(const std::string& text, bool integer, double& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll and strtod report overflow only through errno, so it is cleared first. An integer
    // text such as "99999999999999999999" sets ERANGE and is refused.
    errno = 0;
    if (integer) {
        const long long n = std::strtoll(begin, &end, 10);
        if (errno != 0) return false;
        out = static_cast<double>(n);
    } else {
        // strtod also accepts forms such as "inf" and "nan"; isfinite turns those down, along with
        // overflowing decimals.
        out = std::strtod(begin, &end);
        if (errno != 0 || !std::isfinite(out)) return false;
    }
    // No digits at all, as in an empty or all-blank text, leaves end at begin. Leading blanks are
    // skipped by the conversion itself.
    if (end == begin) return false;
    while (*end == ' ' || *end == '\t') ++end;
    // Trailing spaces and tabs are allowed, anything else is not: "42 " gives 42, while "42x", and
    // "4.5" in an integer box, give false.
    return *end == '\0';
}

// A number box's text checked by its rule: the value to store, or false to keep the old one.
bool acceptNumber(const OptionControl& c, const std::string& text, double& out) {
    // A text that does not parse keeps the old value, whatever the rule.
    if (!parseNumber(text, c.integer, out)) return false;
    switch (c.rule) {
        case NumberRule::InRange:
            // Both ends are inclusive: the Overlap box accepts 0 and 50 and refuses 51.
            return out >= c.min && out <= c.max;
        case NumberRule::NegativeIsZero:
            // Values past the int range are refused; negatives are raised to 0, so "-250" stores a
            // rewind of 0 ms.
            if (out > 2147483647.0) return false;
            out = std::max(out, 0.0);
            return out >= -2147483648.0;
        case NumberRule::NonNegative:
            // Zero is accepted, as the cache label's "0 = unlimited" asks; a negative size is
            // refused and the old value kept, not clamped.
            return out >= 0 && out <= 2147483647.0;
    }
    // Reached only for a rule value outside the three cases; the old value is kept.
    return false;
}

// Copies one control back into the record as its kind says.
void copyBack(const OptionControl& c, const OptionValues& v, AppSettings& s) {
    switch (c.kind) {
        case OptionKind::Check:
            // The current flag also serves as the fallback, so a box missing from v leaves the
            // field unchanged.
            c.flag(s) = checkValue(v, c.id, c.flag(s));
            break;
        case OptionKind::Choice:
            // Rows without a setter, such as the language row, are skipped here and applied by
            // their own step.
            if (c.set) c.set(s, choiceValue(v, c, s));
            break;
        case OptionKind::Number: {
            const auto found = v.texts.find(c.id);
            double value = 0;
            // A missing or refused text leaves the field as it was, and the refusal is not passed
            // back to the caller.
            if (found != v.texts.end() && acceptNumber(c, found->second, value)) c.set(s, value);
            break;
        }
        case OptionKind::Text:
        case OptionKind::Password:
            // The text is stored exactly as held in v, blanks included; a missing entry leaves the
            // field alone.
            if (const auto found = v.texts.find(c.id); found != v.texts.end()) c.text(s) = found->second;
            break;
        // Device, Note, Heading, Button and ReadOnly rows have nothing to copy.
        default:
            break;
    }
}

// Copies in kStepOf order, so within one step the fields are written in the order listed there.
void copyStep(int step, const OptionValues& v, AppSettings& s) {
    for (const auto& [id, of] : kStepOf) {
        if (of == step) copyBack(control(id), v, s);
    }
}

// Keeps what follows the last '/' or '\': "C:\ir\hall.wav" gives "hall.wav", a path with no
// separator comes back whole, and one ending in a separator gives "".
std::string fileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Any page outside 0 to kOptionsPageCount - 1, such as -1 or 13, gives an empty title.
std::string_view optionsPageTitle(int page) {
    return page >= 0 && page < kOptionsPageCount ? kPageTitles[page] : std::string_view{};
}

std::span<const OptionControl> optionControls() {
    return kControls;
}

// Linear search returning the first row with that id, or null when none has it.
const OptionControl* findOptionControl(int id) {
    for (const OptionControl& c : kControls) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

std::string formatOptionNumber(const OptionControl&, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

// Takes an item index of the format choice; only MP3 (1) and OGG (2) use a bitrate, as the note on
// the bitrate row says.
bool bitrateApplies(int formatItem) {
    return formatItem == 1 || formatItem == 2;
}

OptionValues fillOptions(const AppSettings& record) {
    // The accessors reach into a writable record: they read a copy.
    AppSettings s = record;
    // Starts empty, so every key in it comes from a row below.
    OptionValues v;
    for (const OptionControl& c : kControls) {
        switch (c.kind) {
            case OptionKind::Check:
                v.checks[c.id] = c.flag(s);
                break;
            case OptionKind::Choice: {
                const double stored = c.get(s);
                // A stored value no item carries selects fallbackItem. With a stored remember time
                // of 15 minutes, the remember row shows item 0, Off; a stored volume step of 0.03
                // scales to 3 and shows item 1, 2%.
                int index = c.fallbackItem;
                for (std::size_t i = 0; i < c.items.size(); ++i) {
                    // No break: if two items carried the same value, the later one would be
                    // selected.
                    if (c.items[i].value == stored) index = static_cast<int>(i);
                }
                v.choices[c.id] = index;
                break;
            }
            case OptionKind::Number:
                // The text shown is the rounded form from formatOptionNumber, so a box left
                // untouched writes that rounded value back when OK copies it.
                v.texts[c.id] = formatOptionNumber(c, c.get(s));
                break;
            case OptionKind::Text:
            case OptionKind::Password:
                v.texts[c.id] = c.text(s);
                break;
            case OptionKind::ReadOnly:
                // The only ReadOnly row shows the file name of the convolution IR path, not the
                // whole path, and is never copied back.
                v.texts[c.id] = fileName(s.dspEffects.convolutionIR);
                break;
            default:
                break;
        }
    }
    return v;
}

OkResult applyOptions(const OptionValues& v, AppSettings& s, OptionsActions& actions) {
    // 1
    copyStep(1, v, s);
    // Called after the step-1 copies, which include the show-track-name flag.
    actions.refreshTitle();
    // 2
    copyStep(2, v, s);
    // 3
    if (v.device != v.deviceAtOpen) actions.switchDevice(v.device);
    // 4
    s.playback.allowAmplify = checkValue(v, 503, s.playback.allowAmplify);
    // Turning amplification off pulls a volume above 100% down to exactly 1.0; a volume at or
    // below it is left alone.
    if (!s.playback.allowAmplify && actions.volume() > 1.0f) actions.setVolume(1.0f);
    // 5: a current unit switched off gives way to the first one on, or to 5 seconds (the chapter unit
    // counts as on while chapter seeking is).
    copyStep(5, v, s);
    {
        // A currentSeek equal to kSeekUnitCount means the chapter unit, which is usable only while
        // chapter seeking is on.
        const int current = s.movement.currentSeek;
        const bool usable = current == kSeekUnitCount
                                ? s.movement.chapterSeek
                                : current >= 0 && current < kSeekUnitCount && s.movement.unitOn(current);
        if (!usable) {
            // The default 1 stays only when no unit is on; otherwise the loop takes the
            // lowest-numbered unit that is on. The chapter unit is never picked as a replacement.
            s.movement.currentSeek = 1;
            for (int unit = 0; unit < kSeekUnitCount; ++unit) {
                if (s.movement.unitOn(unit)) {
                    s.movement.currentSeek = unit;
                    break;
                }
            }
        }
    }
    // 6
    if (const bool on = checkValue(v, 548, s.playback.registerFileTypes);
        on != s.playback.registerFileTypes) {
        // The action runs only when the box changed, and before the new state is stored.
        actions.setFileTypesRegistered(on);
        s.playback.registerFileTypes = on;
    }
    // 7
    copyStep(7, v, s);
    // The same rule as the seek unit: an effect switched off gives way to the lowest-numbered
    // effect that is on, or to effect 0 when none is.
    if (!s.effects.streamEffectOn(s.effects.currentEffect)) {
        s.effects.currentEffect = 0;
        for (int effect = 0; effect < kStreamEffectCount; ++effect) {
            if (s.effects.streamEffectOn(effect)) {
                s.effects.currentEffect = effect;
                break;
            }
        }
    }
    // The reverb choice is not in kStepOf; it is read here and compared with the stored algorithm,
    // so the action runs only on a change.
    if (const int reverb = static_cast<int>(choiceValue(v, control(560), s));
        reverb != s.effects.reverbAlgorithm) {
        actions.setReverbAlgorithm(reverb);
        s.effects.reverbAlgorithm = reverb;
        // Any algorithm above 0, Off being 0, marks the reverb effect as on.
        s.dspEffects.reverb = reverb > 0;
    }
    for (const DspSwitch& sw : kDspSwitches) {
        // The stored flag becomes what setDspEffect returns, not the box state, so a switch the
        // action refuses is recorded as the action reports it.
        bool& stored = control(sw.id).flag(s);
        const bool on = checkValue(v, sw.id, stored);
        if (on != stored) stored = actions.setDspEffect(sw.group, on);
    }
    // 8
    {
        // Buffer size and update period go to the action together in one call, when either of them
        // changed.
        const int buffer = static_cast<int>(choiceValue(v, control(570), s));
        const int period = static_cast<int>(choiceValue(v, control(571), s));
        if (buffer != s.advanced.bufferSize || period != s.advanced.updatePeriod) {
            s.advanced.bufferSize = buffer;
            s.advanced.updatePeriod = period;
            actions.setBufferConfig(buffer, period);
        }
    }
    // Copies the tempo algorithm, the three EQ frequencies and the batch delay switch.
    copyStep(8, v, s);
    // Legacy volume is stored first, then passed to the action, and only on a change.
    if (const bool on = checkValue(v, 576, s.advanced.legacyVolume); on != s.advanced.legacyVolume) {
        s.advanced.legacyVolume = on;
        actions.setLegacyVolume(on);
    }
    // 9
    copyStep(9, v, s);
    // 10
    {
        // Any value other than 1.0 gives "en", including the 0 the language row reads for a stored
        // code that is not "fr".
        const std::string code = choiceValue(v, control(1310), s) == 1.0 ? "fr" : "en";
        if (code != s.general.language) {
            s.general.language = code;
            // Set only when the code changes: a language chosen here stops following the system
            // language.
            s.general.languageFromSystem = false;
            actions.setLanguage(code);
        }
    }
    // 11
    OkResult result;
    // Saving comes last, so the file holds the results of every step; its outcome and error text
    // go back to the caller.
    result.saved = actions.save(result.saveError);
    return result;
}

std::string layoutAuditReport(const std::vector<TruncatedControl>& found, const std::string& heading) {
    // No controls give an empty report, heading included, so the caller can test for empty.
    if (found.empty()) return {};
    std::string report = heading + "\n\n";
    for (const TruncatedControl& c : found) {
        // Cut by characters, not bytes: a UTF-8 sequence is never split.
        std::string text;
        std::size_t chars = 0;
        for (std::size_t i = 0; i < c.text.size(); ++i) {
            // Counts lead bytes only: a byte whose top two bits are 10 continues a UTF-8 sequence,
            // so "é" (two bytes) counts once.
            if ((static_cast<unsigned char>(c.text[i]) & 0xC0) != 0x80) ++chars;
        }
        // Texts of up to 60 characters are kept whole.
        if (chars > 60) {
            std::size_t kept = 0;
            std::size_t i = 0;
            for (; i < c.text.size(); ++i) {
                // Stops at the lead byte of the 58th character, so 57 characters remain; with
                // "..." added the shown text is 60 characters long.
                if ((static_cast<unsigned char>(c.text[i]) & 0xC0) != 0x80 && kept++ == 57) break;
            }
            text = c.text.substr(0, i) + "...";
        } else {
            text = c.text;
        }
        // Room for the fixed words and two ints of any size.
        char widths[64];
        std::snprintf(widths, sizeof widths, "(needs %d px, has %d px)", c.needed, c.has);
        // Each line holds two spaces, the id in brackets, the kind, an em dash, the quoted text
        // and the two widths.
        report += "  [" + std::to_string(c.id) + "] " + c.kind + " \u2014 \"" + text + "\" " + widths + "\n";
    }
    return report;
}

}  // namespace lirevo
