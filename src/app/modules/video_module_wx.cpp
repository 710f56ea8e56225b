// Video: the commands that only mean something while a video plays (full screen, subtitles, audio
// tracks, aspect ratio, screenshots). The transport keys reach the video through the engine.

#include <wx/filedlg.h>

#include "app/command_registry.h"
#include "app/main_frame.h"
#include "engine/audio_engine.h"
#include "player/player.h"
#include "player/player_view.h"
#include "settings/localization.h"
#include "video/video_player.h"

namespace lirevo {
namespace {

// Binds the Video menu commands to the current video. Every command except fullscreen first asks
// activeVideo for the player and does nothing when there is none.
class VideoModule final : public AppModule {
  public:
    explicit VideoModule(const ModuleContext& context) : m_context(context) {}

    // All the entries go in the Video menu, with orders 100 to 160 in steps of 10.
    void registerCommands(CommandRegistry& r) override {
        r.add({.id = cmd::Fullscreen,
               .help = "Toggle fullscreen",
               .key = plainKey(vk::F11),
               .menu = Menu::Video,
               .order = 100,
               .label = "&Fullscreen",
               .shortcut = "F11"},
              [this](long) { toggleFullscreen(); });
        // Ctrl+Shift+T is Speak Total's (it speaks the video's length too): this one is reached from the
        // menu.
        r.add({.id = cmd::CycleSubtitles,
               .help = "Cycle subtitles",
               .menu = Menu::Video,
               .order = 110,
               .label = "Cycle &Subtitles"},
              [this](long) { nextSubtitle(); });
        // Load Subtitle, Subtitles Off and Cycle Aspect have no help text or key, so they are
        // reached only from the menu.
        r.add({.id = cmd::LoadSubtitle, .menu = Menu::Video, .order = 120, .label = "&Load Subtitle File..."},
              [this](long) { loadSubtitle(); });
        r.add({.id = cmd::SubtitlesOff, .menu = Menu::Video, .order = 130, .label = "Subtitles &Off"},
              [this](long) { subtitlesOff(); });
        // Ctrl+Shift+A and Ctrl+Shift+S are this module's only key bindings besides F11.
        r.add({.id = cmd::CycleAudioTrack,
               .help = "Cycle audio track",
               .key = ctrlShiftKey('A'),
               .menu = Menu::Video,
               .order = 140,
               .label = "Cycle &Audio Track"},
              [this](long) { nextAudioTrack(); });
        r.add({.id = cmd::CycleAspect, .menu = Menu::Video, .order = 150, .label = "Cycle Aspect &Ratio"},
              [this](long) { nextAspect(); });
        r.add({.id = cmd::Screenshot,
               .help = "Take screenshot",
               .key = ctrlShiftKey('S'),
               .menu = Menu::Video,
               .order = 160,
               .label = "Take Scr&eenshot"},
              [this](long) { screenshot(); });
    }

  private:
    // The video, while one is the current playback; null otherwise (the commands then do nothing).
    VideoPlayer* activeVideo() {
        // A video player is returned only while the engine reports video as active. Otherwise the
        // result is null.
        AudioEngine& engine = m_context.player.engine();
        return engine.videoActive() ? engine.videoPlayer() : nullptr;
    }

    void say(const std::string& text) { m_context.player.view().speak(text); }

    // Needs the window to be a MainFrame and a video to be shown. The new mode is the opposite of
    // the frame's current one.
    void toggleFullscreen() {
        AudioEngine& engine = m_context.player.engine();
        auto* frame = dynamic_cast<MainFrame*>(m_context.window);
        if (!frame || !engine.state().videoShown) return;
        const bool on = !frame->IsFullScreen();
        // If the frame refuses the switch, the engine's fullscreen flag stays as it was and
        // nothing is spoken.
        if (!frame->setVideoFullscreen(on)) return;
        engine.state().fullscreen = on;
        say(Translate(on ? "Fullscreen" : "Windowed"));
    }

    // The report's hasTrack tells a named subtitle from the step that turns subtitles off.
    void nextSubtitle() {
        VideoPlayer* video = activeVideo();
        if (!video) return;
        const TrackReport track = video->nextSubtitle();
        say(track.hasTrack ? Translate("Subtitle: ") + track.name : Translate("Subtitles off"));
    }

    // The wx filter holds two description|pattern pairs: the subtitle extensions, then every file.
    void loadSubtitle() {
        VideoPlayer* video = activeVideo();
        if (!video) return;
        const wxString filter = wxString::FromUTF8(Translate("Subtitle Files")) +
                                " (*.srt;*.ass;*.ssa;*.sub;*.vtt)|*.srt;*.ass;*.ssa;*.sub;*.vtt|" +
                                wxString::FromUTF8(Translate("All Files (*.*)")) + "|*";
        // With wxFD_FILE_MUST_EXIST, only an existing file can be chosen.
        wxFileDialog dialog(m_context.window, wxString::FromUTF8(Translate("Load subtitle file")),
                            wxEmptyString, wxEmptyString, filter, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        // Anything other than OK, such as a cancel, ends the command silently.
        if (dialog.ShowModal() != wxID_OK) return;
        // The video may have ended while the dialog was open.
        video = activeVideo();
        if (!video) return;
        // The wx path is passed on as UTF-8.
        const bool added = video->addSubtitleFile(dialog.GetPath().utf8_string());
        say(Translate(added ? "Subtitle loaded" : "Failed to load subtitle"));
    }

    void subtitlesOff() {
        VideoPlayer* video = activeVideo();
        if (!video) return;
        video->subtitlesOff();
        say(Translate("Subtitles off"));
    }

    void nextAudioTrack() {
        VideoPlayer* video = activeVideo();
        if (!video) return;
        // A report with no track is spoken as "No audio track".
        const TrackReport track = video->nextAudioTrack();
        say(track.hasTrack ? Translate("Audio: ") + track.name : Translate("No audio track"));
    }

    void nextAspect() {
        VideoPlayer* video = activeVideo();
        if (!video) return;
        // nextAspect returns the new ratio as text, which is appended to the spoken prefix.
        say(Translate("Aspect: ") + video->nextAspect());
    }

    void screenshot() {
        VideoPlayer* video = activeVideo();
        if (!video) return;
        // An empty path means the screenshot failed. Either result is written to the log under
        // "MPV" and also spoken.
        const std::string path = video->screenshot();
        m_context.player.view().log("MPV", path.empty() ? "screenshot failed" : "screenshot: " + path);
        say(Translate(path.empty() ? "Screenshot failed" : "Screenshot saved"));
    }

    ModuleContext m_context;
};

}  // namespace

// The factory through which the app gets the video module.
std::unique_ptr<AppModule> makeVideoModule(const ModuleContext& context) {
    return std::make_unique<VideoModule>(context);
}

}  // namespace lirevo
