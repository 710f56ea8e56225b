#pragma once
// Command identifiers and the tables that reach them: the menu bar, the accelerator keys (by virtual
// key), the letter keys (by physical position) and the descriptions keyboard help speaks. Every user
// action, whatever its source (menu, key, tray, global hotkey, worker thread), arrives as one of these
// numbers. Texts are English source texts; they are translated where they are shown or spoken.

#include <cstdint>
#include <span>
#include <string_view>

namespace lirevo {

using CommandId = int;

namespace cmd {
inline constexpr CommandId Open = 101, Exit = 102, Options = 103, OpenUrl = 104, YouTube = 105,
                           HideToTray = 106, Radio = 107, Schedule = 108, AudioFormats = 109,
                           AddFolder = 110, PlaylistManager = 111, CheckUpdates = 112,
                           AddStreamToFavorites = 113, Readme = 114, TestYouTube = 118,
                           ClearYouTubeCache = 119, AuditLayout = 120, Manual = 121, Paste = 122,
                           KeyboardHelp = 123;
inline constexpr CommandId PlayPause = 201, Stop = 202, Previous = 203, Next = 204, SeekBackward = 205,
                           SeekForward = 206, VolumeUp = 207, VolumeDown = 208, SpeakElapsed = 209,
                           SpeakRemaining = 210, SpeakTotal = 211, Play = 212, Pause = 213,
                           SpeakNowPlaying = 214, Shuffle = 215, Beginning = 216, JumpToTime = 217,
                           Mute = 218, Repeat = 219, SeekUnitDown = 220, SeekUnitUp = 221;
inline constexpr CommandId PrevParam = 230, NextParam = 231, ParamUp = 232, ParamDown = 233,
                           ParamReset = 234, ParamMin = 235, ParamMax = 236, DeviceMenu = 237,
                           PresetsMenu = 238;
inline constexpr CommandId ToggleStreamEffectFirst = 240, ToggleStreamEffectLast = 243,
                           CycleReverb = 244, ToggleDspFirst = 245, ToggleDspLast = 249,
                           SpeakSeekUnit = 250, Toggle3DAudio = 251, ToggleConvolution = 252;
inline constexpr CommandId SpeakFilename = 260, SpeakTagFirst = 261, SpeakTagLast = 269,
                           ShowTagFirst = 270, ShowTagLast = 279;
inline constexpr CommandId TrayRestore = 700, TrayExit = 701, ToggleWindow = 702;
inline constexpr CommandId AddBookmark = 800, Bookmarks = 801, ToggleRecording = 820;
inline constexpr CommandId Podcasts = 940, SongHistory = 990;
inline constexpr CommandId Fullscreen = 1200, CycleSubtitles = 1201, LoadSubtitle = 1202,
                           SubtitlesOff = 1203, CycleAudioTrack = 1240, CycleAspect = 1270,
                           Screenshot = 1280;
inline constexpr CommandId DeviceFirst = 5000, DeviceLast = 5099;
inline constexpr CommandId RecentFirst = 6000, RecentLast = 6009;
inline constexpr CommandId PresetLoadFirst = 7000, PresetLoadLast = 7099, PresetDeleteFirst = 7100,
                           PresetDeleteLast = 7199, PresetSave = 7200;
}  // namespace cmd

// Virtual key codes as Windows numbers them: the tables below and keyboard help speak in these, and
// the window maps toolkit key codes onto them in one place.
namespace vk {
inline constexpr std::uint32_t Back = 0x08, Tab = 0x09, Return = 0x0D, Shift = 0x10, Control = 0x11,
                               Menu = 0x12, Pause = 0x13, Capital = 0x14, Escape = 0x1B, Space = 0x20,
                               Prior = 0x21, Next = 0x22, End = 0x23, Home = 0x24, Left = 0x25, Up = 0x26,
                               Right = 0x27, Down = 0x28, Insert = 0x2D, Delete = 0x2E, LWin = 0x5B,
                               RWin = 0x5C, Apps = 0x5D, Numpad0 = 0x60, Multiply = 0x6A, Add = 0x6B,
                               Subtract = 0x6D, Decimal = 0x6E, Divide = 0x6F, F1 = 0x70, F11 = 0x7A,
                               F12 = 0x7B, F24 = 0x87, NumLock = 0x90, Scroll = 0x91, LShift = 0xA0,
                               RShift = 0xA1, LControl = 0xA2, RControl = 0xA3, LMenu = 0xA4,
                               RMenu = 0xA5, OemSemicolon = 0xBA, OemPlus = 0xBB, OemComma = 0xBC,
                               OemMinus = 0xBD, OemPeriod = 0xBE, OemSlash = 0xBF, OemTilde = 0xC0,
                               OemOpenBracket = 0xDB, OemBackslash = 0xDC, OemCloseBracket = 0xDD,
                               OemQuote = 0xDE;
}  // namespace vk

struct AcceleratorKey {
    std::uint32_t vk;
    bool ctrl;
    bool shift;
    bool alt;
    CommandId command;
    std::string_view help;  // keyboard-help description
};

struct LetterKey {
    int scanCode;  // PC set-1 scan code: the physical position, whatever the layout prints on it
    std::string_view usName;
    CommandId command;
    std::string_view help;
};

struct MenuEntry {
    enum class Kind { Item, Separator, Submenu, End };
    Kind kind;
    CommandId id;           // items only
    std::string_view text;  // items and submenus
};

struct MenuDef {
    std::string_view title;
    std::span<const MenuEntry> entries;  // a Submenu entry is followed by its entries and an End
};

// The accelerator table in its order: the first entry that matches a key wins.
std::span<const AcceleratorKey> acceleratorKeys();
std::span<const LetterKey> letterKeys();
std::span<const MenuDef> menuBar();

// The command an accelerator key gives, or 0.
CommandId commandForAccelerator(std::uint32_t vk, bool ctrl, bool shift, bool alt);
// The command of the letter key at this physical position, or 0.
CommandId commandForScanCode(int scanCode);

}  // namespace lirevo
