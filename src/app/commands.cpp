#include "app/commands.h"

#include <array>

namespace lirevo {
namespace {

using K = AcceleratorKey;
constexpr std::array kAccelerators = {
    K{'O', true, false, false, cmd::Open, "Open file"},
    K{'O', true, true, false, cmd::AddFolder, "Add folder"},
    K{'P', true, false, false, cmd::PlaylistManager, "Playlist"},
    K{'U', true, false, false, cmd::OpenUrl, "Open URL"},
    K{'V', true, false, false, cmd::Paste, "Paste from clipboard"},
    K{'Y', true, false, false, cmd::YouTube, "YouTube"},
    K{'R', true, false, false, cmd::Radio, "Radio"},
    K{'D', true, false, false, cmd::AddStreamToFavorites, "Add stream to favorites"},
    K{'P', true, true, false, cmd::Podcasts, "Podcasts"},
    K{'S', true, false, false, cmd::Schedule, "Schedule"},
    K{'H', true, true, false, cmd::SongHistory, "Song history"},
    K{'H', true, false, false, cmd::HideToTray, "Hide to tray"},
    K{vk::OemComma, true, false, false, cmd::Options, "Options"},
    K{vk::Space, false, false, false, cmd::PlayPause, "Play/Pause"},
    K{vk::Left, false, false, false, cmd::SeekBackward, "Seek backward"},
    K{vk::Right, false, false, false, cmd::SeekForward, "Seek forward"},
    K{vk::Home, false, false, false, cmd::Beginning, "Beginning of track"},
    K{vk::Up, true, false, false, cmd::VolumeUp, "Volume up"},
    K{vk::Down, true, false, false, cmd::VolumeDown, "Volume down"},
    K{'E', true, true, false, cmd::SpeakElapsed, "Speak elapsed time"},
    K{'R', true, true, false, cmd::SpeakRemaining, "Speak remaining time"},
    K{'T', true, true, false, cmd::SpeakTotal, "Speak total duration"},
    K{vk::F11, false, false, false, cmd::Fullscreen, "Toggle fullscreen"},
    // Never reached by key: Ctrl+Shift+T above comes first. Kept so the table matches the menu.
    K{'T', true, true, false, cmd::CycleSubtitles, "Cycle subtitles"},
    K{'A', true, true, false, cmd::CycleAudioTrack, "Cycle audio track"},
    K{'S', true, true, false, cmd::Screenshot, "Take screenshot"},
    K{vk::F1, false, false, false, cmd::Manual, "Open manual"},
    K{vk::F12, false, false, false, cmd::KeyboardHelp, "Toggle keyboard help"},
    K{vk::Up, false, false, false, cmd::ParamUp, "Increase current parameter"},
    K{vk::Down, false, false, false, cmd::ParamDown, "Decrease current parameter"},
    K{vk::Back, false, false, false, cmd::ParamReset, "Reset effect to default"},
    K{vk::Home, true, false, false, cmd::ParamMin, "Set effect to minimum"},
    K{vk::End, true, false, false, cmd::ParamMax, "Set effect to maximum"},
    K{'M', true, false, false, cmd::Bookmarks, "Bookmarks manager"},
    K{'1', true, false, false, cmd::ToggleVolume, "Toggle Volume"},
    K{'2', true, false, false, cmd::TogglePitch, "Toggle Pitch"},
    K{'3', true, false, false, cmd::ToggleTempo, "Toggle Tempo"},
    K{'4', true, false, false, cmd::ToggleRate, "Toggle Rate"},
    K{'5', true, false, false, cmd::CycleReverb, "Cycle Reverb algorithm"},
    K{'6', true, false, false, cmd::ToggleEcho, "Toggle Echo"},
    K{'7', true, false, false, cmd::ToggleEq, "Toggle Equalizer"},
    K{'8', true, false, false, cmd::ToggleCompressor, "Toggle Compressor"},
    K{'9', true, false, false, cmd::ToggleStereoWidth, "Toggle Stereo Width"},
    K{'0', true, false, false, cmd::ToggleCenterCancel, "Toggle Center Cancel"},
    K{vk::OemMinus, true, false, false, cmd::ToggleConvolution, "Toggle Convolution Reverb"},
    K{vk::OemPlus, true, false, false, cmd::Toggle3DAudio, "Toggle 3D Audio"},
    K{'1', false, false, false, 261, "Speak title tag"},
    K{'2', false, false, false, 262, "Speak artist tag"},
    K{'3', false, false, false, 263, "Speak album tag"},
    K{'4', false, false, false, 264, "Speak year tag"},
    K{'5', false, false, false, 265, "Speak track number tag"},
    K{'6', false, false, false, 266, "Speak genre tag"},
    K{'7', false, false, false, 267, "Speak comment tag"},
    K{'8', false, false, false, 268, "Speak bitrate tag"},
    K{'9', false, false, false, 269, "Speak duration tag"},
    K{'0', false, false, false, cmd::SpeakFilename, "Speak filename"},
    K{'1', false, true, false, 270, "Show title in window"},
    K{'2', false, true, false, 271, "Show artist in window"},
    K{'3', false, true, false, 272, "Show album in window"},
    K{'4', false, true, false, 273, "Show year in window"},
    K{'5', false, true, false, 274, "Show track number in window"},
    K{'6', false, true, false, 275, "Show genre in window"},
    K{'7', false, true, false, 276, "Show comment in window"},
    K{'8', false, true, false, 277, "Show bitrate in window"},
    K{'9', false, true, false, 278, "Show duration in window"},
    K{'0', false, true, false, 279, "Show filename in window"},
};

using L = LetterKey;
constexpr std::array kLetterKeys = {
    L{18, "E", cmd::Repeat, "Cycle repeat mode"},
    L{19, "R", cmd::ToggleRecording, "Toggle recording"},
    L{22, "U", cmd::Mute, "Toggle mute"},
    L{25, "P", cmd::PresetsMenu, "Effect presets menu"},
    L{26, "[", cmd::PrevParam, "Previous effect parameter"},
    L{27, "]", cmd::NextParam, "Next effect parameter"},
    L{30, "A", cmd::DeviceMenu, "Audio device menu"},
    L{35, "H", cmd::Shuffle, "Toggle shuffle"},
    L{36, "J", cmd::JumpToTime, "Jump to time"},
    L{44, "Z", cmd::Previous, "Previous track"},
    L{45, "X", cmd::Play, "Play"},
    L{46, "C", cmd::Pause, "Pause"},
    L{47, "V", cmd::Stop, "Stop"},
    L{48, "B", cmd::Next, "Next track"},
    L{50, "M", cmd::AddBookmark, "Add bookmark"},
    L{51, ",", cmd::SeekUnitDown, "Decrease seek unit"},
    L{52, ".", cmd::SeekUnitUp, "Increase seek unit"},
};

using E = MenuEntry;
using Kind = MenuEntry::Kind;
constexpr E item(CommandId id, std::string_view text) {
    return E{Kind::Item, id, text};
}
constexpr E kSeparator{Kind::Separator, 0, {}};

constexpr std::array kFileMenu = {
    item(cmd::Open, "&Open...\tCtrl+O"),
    item(cmd::AddFolder, "Add &Folder...\tCtrl+Shift+O"),
    item(cmd::PlaylistManager, "&Playlist...\tCtrl+P"),
    item(cmd::OpenUrl, "Open &URL...\tCtrl+U"),
    item(cmd::Paste, "Paste from clip&board\tCtrl+V"),
    item(cmd::YouTube, "&YouTube...\tCtrl+Y"),
    item(cmd::Radio, "&Radio...\tCtrl+R"),
    item(cmd::AddStreamToFavorites, "&Add Stream to Favorites...\tCtrl+D"),
    item(cmd::Podcasts, "&Podcasts...\tCtrl+Shift+P"),
    item(cmd::Schedule, "&Schedule...\tCtrl+S"),
    item(cmd::SongHistory, "Song &History...\tCtrl+Shift+H"),
    kSeparator,
    E{Kind::Submenu, 0, "Recent &Files"},
    E{Kind::Item, 0, "(Empty)"},  // id 0: the greyed placeholder until the list is rebuilt
    E{Kind::End, 0, {}},
    kSeparator,
    item(cmd::HideToTray, "&Hide to Tray\tCtrl+H"),
    item(cmd::Options, "O&ptions...\tCtrl+,"),
    item(cmd::Exit, "E&xit\tAlt+F4"),
};

constexpr std::array kPlaybackMenu = {
    item(cmd::Play, "&Play\tX"),
    item(cmd::Pause, "Pa&use\tC"),
    item(cmd::PlayPause, "Play/Pause\tSpace"),
    item(cmd::Stop, "&Stop\tV"),
    item(cmd::Previous, "P&revious\tZ"),
    item(cmd::Next, "&Next\tB"),
    item(cmd::Shuffle, "S&huffle\tH"),
    item(cmd::Repeat, "R&epeat\tE"),
    item(cmd::SeekBackward, "Seek &Backward\tLeft"),
    item(cmd::SeekForward, "Seek &Forward\tRight"),
    item(cmd::Beginning, "&Beginning\tHome"),
    item(cmd::JumpToTime, "&Jump to Time...\tJ"),
    item(cmd::VolumeUp, "Volume &Up\tUp"),
    item(cmd::VolumeDown, "Volume &Down\tDown"),
    item(cmd::SpeakElapsed, "Speak &Elapsed\tCtrl+Shift+E"),
    item(cmd::SpeakRemaining, "Speak &Remaining\tCtrl+Shift+R"),
    item(cmd::SpeakTotal, "Speak &Total\tCtrl+Shift+T"),
};

constexpr std::array kVideoMenu = {
    item(cmd::Fullscreen, "&Fullscreen\tF11"),         item(cmd::CycleSubtitles, "Cycle &Subtitles"),
    item(cmd::LoadSubtitle, "&Load Subtitle File..."), item(cmd::SubtitlesOff, "Subtitles &Off"),
    item(cmd::CycleAudioTrack, "Cycle &Audio Track"),  item(cmd::CycleAspect, "Cycle Aspect &Ratio"),
    item(cmd::Screenshot, "Take Scr&eenshot"),
};

constexpr std::array kHelpMenu = {
    item(cmd::Manual, "&Manual\tF1"),
    item(cmd::Readme, "&Readme"),
    item(cmd::CheckUpdates, "Check for &Updates..."),
    item(cmd::AudioFormats, "&Audio formats..."),
    item(cmd::TestYouTube, "&Test YouTube playback"),
    item(cmd::ClearYouTubeCache, "C&lear YouTube cache..."),
    item(cmd::AuditLayout, "Audit dialog &layout..."),
};

constexpr std::array kMenuBar = {
    MenuDef{"&File", kFileMenu},
    MenuDef{"&Playback", kPlaybackMenu},
    MenuDef{"&Video", kVideoMenu},
    MenuDef{"&Help", kHelpMenu},
};

}  // namespace

std::span<const AcceleratorKey> acceleratorKeys() {
    return kAccelerators;
}
std::span<const LetterKey> letterKeys() {
    return kLetterKeys;
}
std::span<const MenuDef> menuBar() {
    return kMenuBar;
}

CommandId commandForAccelerator(std::uint32_t key, bool ctrl, bool shift, bool alt) {
    for (const auto& a : kAccelerators) {
        if (a.vk == key && a.ctrl == ctrl && a.shift == shift && a.alt == alt) return a.command;
    }
    return 0;
}

CommandId commandForScanCode(int scanCode) {
    for (const auto& l : kLetterKeys) {
        if (l.scanCode == scanCode) return l.command;
    }
    return 0;
}

std::string commandName(CommandId id) {
    for (const auto& a : kAccelerators) {
        if (a.command == id) return std::string(a.help);
    }
    for (const auto& l : kLetterKeys) {
        if (l.command == id) return std::string(l.help);
    }
    for (const MenuDef& menu : kMenuBar) {
        for (const MenuEntry& entry : menu.entries) {
            if (entry.kind != MenuEntry::Kind::Item || entry.id != id) continue;
            std::string_view text = entry.text.substr(0, entry.text.find('\t'));
            if (text.ends_with("...")) text.remove_suffix(3);
            std::string name;
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '&' && i + 1 < text.size()) ++i;  // "&&" stands for one '&'
                name += text[i];
            }
            return name;
        }
    }
    return {};
}

}  // namespace lirevo
