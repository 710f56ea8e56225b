// The main window's displays and their companions: the status strip, the title, the tray and the
// formats report. UI thread only.

#include <wx/msgdlg.h>

#include "app/main_frame.h"
#include "app/speech_queue.h"
#include "app/status_strip_wx.h"
#include "app/status_text.h"
#include "app/tray_icon_wx.h"
#include "common/text.h"
#include "engine/audio_engine.h"
#include "engine/format_support.h"
#include "player/playback_controller.h"
#include "player/player.h"
#include "playlist/playlist.h"
#include "recording/recorder.h"
#include "settings/app_settings.h"
#include "settings/localization.h"
#include "tags/stream_title.h"
#include "tags/track_info.h"

namespace lirevo {

namespace {

OutputState outputState(audio::Activity activity) {
    switch (activity) {
        case audio::Activity::Stopped:
            return OutputState::Stopped;
        case audio::Activity::Playing:
            return OutputState::Playing;
        case audio::Activity::Stalled:
            return OutputState::Stalled;
        case audio::Activity::Paused:
            return OutputState::Paused;
    }
    return OutputState::Stopped;
}

}  // namespace

void MainFrame::refreshStatus() {
    // The core reports its first state while it starts, before it is in place.
    if (!m_status || !m_player || !m_player->ready()) return;
    const AudioEngine& engine = m_player->engine();
    const PlaybackState& state = engine.state();
    // Half-built states would show a moment of nonsense; the next tick shows the result.
    if (state.loading || m_player->playlist().changingTrack()) return;

    StatusFacts facts;
    facts.volume = engine.volume();
    facts.recording = m_player->recorder().recording();
    if (engine.videoActive()) {
        const VideoPlayer& video = *engine.videoPlayer();
        facts.video = true;
        facts.videoPosition = video.position();
        facts.videoDuration = video.duration();
        facts.videoPlaying = video.isPlaying();
        facts.videoPaused = video.isPaused();
        facts.videoShown = state.videoShown;
    } else if (state.outputStream) {
        facts.output = outputState(engine.outputActivity());
        if (TempoProcessor* p = engine.processor(); p && p->isActive() && p->length() > 0) {
            facts.position = p->position();
            facts.length = p->length();
        }
        facts.bitrateKbps = state.bitrate;
        facts.variableBitrate = state.variableBitrate;
        if (facts.bitrateKbps <= 0) facts.bitrateKbps = audio::streamBitrate(state.tagSource);
    }
    m_status->setParts(statusParts(facts));
}

void MainFrame::refreshTitle() {
    if (!m_player || !m_player->ready()) return;
    TitleFacts facts;
    facts.showTitle = appSettings().playback.showTitleInWindow;
    facts.currentItem = m_player->playlist().currentItem();
    if (m_player->engine().videoActive()) {
        facts.video = true;
        facts.videoTitle = m_player->engine().videoPlayer()->mediaTitle();
    }
    if (facts.showTitle && facts.currentItem)
        facts.nowPlaying = audio::announcement(audio::InfoField::Title, m_player->controller().trackFacts());
    const wxString title = wxString::FromUTF8(speakable(windowTitle(facts)));
    if (GetTitle() != title) SetTitle(title);
}

void MainFrame::hideToTray() {
    if (!m_tray) return;
    // Without a notification area there would be no way back to a hidden window: minimise instead.
    if (!m_tray->add()) {
        Iconize(true);
        return;
    }
    Hide();
}

void MainFrame::restoreFromTray() {
    Show();
    if (IsIconized()) Iconize(false);
    Raise();
    if (m_focusChild) m_focusChild->SetFocus();
}

void MainFrame::toggleWindow() {
    if (IsShown() && !IsIconized()) {
        hideToTray();
    } else {
        restoreFromTray();
    }
}

void MainFrame::onIconize(wxIconizeEvent& event) {
    event.Skip();
    if (event.IsIconized() && appSettings().playback.minimizeToTray && TrayIcon::available()) {
        // Leave the minimise to finish before hiding, or the window manager keeps a stale state.
        CallAfter([this] {
            if (IsIconized()) {
                Iconize(false);
                hideToTray();
            }
        });
    }
}

void MainFrame::showFormatsReport() {
    const std::string text = formatSupportReport(probeFormats(appSettings().midi.soundFont));
    messageBox(text, Translate("Loaded Plugins"), wxOK | wxICON_INFORMATION, this);
}

}  // namespace lirevo
