// The main window's side of video: the host window the video engine draws into, and full screen.
// UI thread only.

#include <wx/sizer.h>

#include <algorithm>

#include "app/main_frame.h"
#include "app/status_strip_wx.h"

// Last: the X11 headers define macros (None, Status, ...) that the program's headers use as names.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace lirevo {

namespace {

// A picture needs room: a smaller window grows to this (pixels of the screen, not of text).
constexpr int kVideoWidth = 854;
constexpr int kVideoHeight = 530;

}  // namespace

std::int64_t MainFrame::showVideoHost() {
    if (!m_videoHost) return 0;
    if (!m_videoHost->IsShown()) {
        m_sizeBeforeVideo = GetSize();
        // The focus panel keeps its few lines (it holds the keyboard); the picture takes the rest.
        if (wxSizerItem* item = GetSizer()->GetItem(m_focusChild)) item->SetProportion(0);
        m_videoHost->Show();
        const wxSize size = GetSize();
        if (size.x < kVideoWidth || size.y < kVideoHeight)
            SetSize(std::max(size.x, kVideoWidth), std::max(size.y, kVideoHeight));
        Layout();
    }
    // The engine needs a native X window: realising the widget makes one, and asking for its id makes
    // GDK give it a window of its own on the server.
    gtk_widget_realize(m_videoHost->GetHandle());
    GdkWindow* window = m_videoHost->GTKGetDrawingWindow();
    if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return 0;
    return static_cast<std::int64_t>(GDK_WINDOW_XID(window));
}

void MainFrame::hideVideoHost() {
    if (IsFullScreen()) setVideoFullscreen(false);
    if (!m_videoHost || !m_videoHost->IsShown()) return;
    m_videoHost->Hide();
    if (wxSizerItem* item = GetSizer()->GetItem(m_focusChild)) item->SetProportion(1);
    Layout();
    if (m_sizeBeforeVideo.x > 0 && m_sizeBeforeVideo.y > 0) SetSize(m_sizeBeforeVideo);
}

bool MainFrame::setVideoFullscreen(bool on) {
    if (on && (!m_videoHost || !m_videoHost->IsShown())) return false;
    if (m_status) m_status->Show(!on);
    ShowFullScreen(on, wxFULLSCREEN_ALL);
    Layout();
    // Keys keep working from the focus panel, which stays in the window in both states.
    if (m_focusChild) m_focusChild->SetFocus();
    return true;
}

}  // namespace lirevo
