/*
 * Defines every command number as a CommandId constant, grouped by hundreds: 1xx for files,
 * windows and help, 2xx for playback, parameters, effects and speaking, 7xx for the tray and 8xx
 * for bookmarks and recording. Higher blocks hold podcasts, history and video commands, and ranges
 * reserved for generated menu entries.
 */
#pragma once
// Every command number of the program, in one place: menus, keys, the tray, popups, the effect rules
// and workers all speak in these. Numbers users or files may see stay as they are; the program's own
// handlers are found through the command registry (app/command_registry.h).

namespace lirevo {

using CommandId = int;

namespace cmd {
inline constexpr CommandId Open = 101, Exit = 102, Options = 103, OpenUrl = 104, YouTube = 105,
                           HideToTray = 106, Radio = 107, Schedule = 108, AudioFormats = 109, AddFolder = 110,
                           PlaylistManager = 111, CheckUpdates = 112, AddStreamToFavorites = 113,
                           Readme = 114, TestYouTube = 118, ClearYouTubeCache = 119, AuditLayout = 120,
                           Manual = 121, Paste = 122, KeyboardHelp = 123;
inline constexpr CommandId PlayPause = 201, Stop = 202, Previous = 203, Next = 204, SeekBackward = 205,
                           SeekForward = 206, VolumeUp = 207, VolumeDown = 208, SpeakElapsed = 209,
                           SpeakRemaining = 210, SpeakTotal = 211, Play = 212, Pause = 213,
                           SpeakNowPlaying = 214, Shuffle = 215, Beginning = 216, JumpToTime = 217,
                           Mute = 218, Repeat = 219, SeekUnitDown = 220, SeekUnitUp = 221;
inline constexpr CommandId PrevParam = 230, NextParam = 231, ParamUp = 232, ParamDown = 233, ParamReset = 234,
                           ParamMin = 235, ParamMax = 236, DeviceMenu = 237, PresetsMenu = 238;
// The First/Last aliases bound two contiguous spans: stream effects are 240..243 and DSP toggles
// 245..249. CycleReverb (244) and SpeakSeekUnit onward (250 and up) fall outside both.
inline constexpr CommandId ToggleVolume = 240, TogglePitch = 241, ToggleTempo = 242, ToggleRate = 243,
                           ToggleStreamEffectFirst = ToggleVolume, ToggleStreamEffectLast = ToggleRate,
                           CycleReverb = 244, ToggleEcho = 245, ToggleEq = 246, ToggleCompressor = 247,
                           ToggleStereoWidth = 248, ToggleCenterCancel = 249, ToggleDspFirst = ToggleEcho,
                           ToggleDspLast = ToggleCenterCancel, SpeakSeekUnit = 250, Toggle3DAudio = 251,
                           ToggleConvolution = 252;
// Tag commands are spans rather than single ids: 261..269 speak a tag and 270..279 show one, nine
// and ten numbers.
inline constexpr CommandId SpeakFilename = 260, SpeakTagFirst = 261, SpeakTagLast = 269, ShowTagFirst = 270,
                           ShowTagLast = 279;
inline constexpr CommandId TrayRestore = 700, TrayExit = 701, ToggleWindow = 702;
inline constexpr CommandId AddBookmark = 800, Bookmarks = 801, ToggleRecording = 820;
inline constexpr CommandId Podcasts = 940, SongHistory = 990;
inline constexpr CommandId Fullscreen = 1200, CycleSubtitles = 1201, LoadSubtitle = 1202, SubtitlesOff = 1203,
                           CycleAudioTrack = 1240, CycleAspect = 1270, Screenshot = 1280;
// A block of 100 numbers, 5000..5099, so at most 100 device entries get their own command.
inline constexpr CommandId DeviceFirst = 5000, DeviceLast = 5099;
// Ten numbers, 6000..6009.
inline constexpr CommandId RecentFirst = 6000, RecentLast = 6009;
// Loading and deleting presets each get 100 numbers. PresetSave (7200) sits just past the delete
// range, so it matches neither.
inline constexpr CommandId PresetLoadFirst = 7000, PresetLoadLast = 7099, PresetDeleteFirst = 7100,
                           PresetDeleteLast = 7199, PresetSave = 7200;
}  // namespace cmd

}  // namespace lirevo
