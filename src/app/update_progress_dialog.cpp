/*
 * Shows and updates a modeless download window and owns the state its event handlers share. The
 * widgets and the cancel callback live in a Window struct held by shared_ptr, so the button and
 * close handlers keep it alive by their own copies. setProgress turns byte counts into a percent,
 * and the text and screen-reader description change only when that percent does. The destructor
 * drops the callback before destroying the dialog.
 */
#include "app/update_progress_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstdio>

#include "app/content_size_wx.h"
#include "app/window_glue_gtk.h"
#include "settings/localization.h"

namespace lirevo {
namespace {

constexpr int kGaugeRange = 100;  // percent
constexpr int kGaugeChars = 40;   // the gauge's width, in characters of the dialog's font

// Translates a key and converts the UTF-8 result for wx labels.
wxString ui(const char* key) {
    return wxString::FromUTF8(Translate(key));
}

}  // namespace

// The translated text is the format string, so the percent goes wherever the translation puts %d.
std::string updateProgressText(int percent) {
    char text[160];
    std::snprintf(text, sizeof text, Translate("Downloading update: %d%%").c_str(), percent);
    return text;
}

struct UpdateProgressDialog::Window {
    wxWeakRef<wxDialog> dialog;  // the toolkit destroys it with its parent at exit
    wxGauge* gauge = nullptr;
    wxStaticText* text = nullptr;
    wxButton* cancel = nullptr;
    std::function<void()> onCancel;
    // Starting at -1, the first known percent, even 0, always differs and gets shown.
    int percent = -1;  // shown now; -1 before any length is known

    // Moves the callback out and clears it before calling, so a second click or close arriving
    // during or after the call finds nothing to run.
    void cancelOnce() {
        if (!onCancel) return;
        const std::function<void()> call = std::move(onCancel);
        onCancel = nullptr;
        if (cancel) cancel->Disable();
        call();
    }
};

UpdateProgressDialog::UpdateProgressDialog(wxWindow* parent, std::function<void()> onCancel)
    : m_window(std::make_shared<Window>()) {
    Window& w = *m_window;
    w.onCancel = std::move(onCancel);
    auto* dialog = new wxDialog(parent, wxID_ANY, ui("Downloading Update"));
    w.dialog = dialog;
    const std::string starting = Translate("Starting download...");
    w.text = newInfoText(dialog, starting);
    w.gauge = new wxGauge(dialog, wxID_ANY, kGaugeRange);
    w.gauge->SetMinSize(wxSize(textWidthInChars(dialog, kGaugeChars), -1));
    setAccessibleName(w.gauge, Translate("Update download progress"));
    w.cancel = new wxButton(dialog, wxID_CANCEL, ui("BTN_CANCEL"));

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(w.text, 0, wxALL, 8);
    sizer->Add(w.gauge, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    sizer->Add(w.cancel, 0, wxALL | wxALIGN_RIGHT, 8);
    dialog->SetSizerAndFit(sizer);

    // Escape reaches the Cancel button's handler through the dialog's own key handling.
    w.cancel->Bind(wxEVT_BUTTON, [window = m_window](wxCommandEvent&) { window->cancelOnce(); });
    dialog->Bind(wxEVT_CLOSE_WINDOW, [window = m_window](wxCloseEvent& event) {
        // Vetoing keeps the window open after the close button is pressed; only the destructor
        // removes it.
        if (event.CanVeto()) event.Veto();
        window->cancelOnce();
    });
    presentAsDialog(dialog, starting);
    dialog->Show();
    w.cancel->SetFocus();
}

UpdateProgressDialog::~UpdateProgressDialog() {
    // The window goes at the toolkit's next idle time: nothing it still delivers may call back.
    m_window->onCancel = nullptr;
    if (m_window->dialog) m_window->dialog->Destroy();
}

void UpdateProgressDialog::setProgress(std::uint64_t received, std::uint64_t announced) {
    Window& w = *m_window;
    // Does nothing once the toolkit has destroyed the dialog, for example with its parent at exit.
    if (!w.dialog) return;
    if (announced == 0) {
        // With no announced length the gauge only shows activity, and the text keeps its last
        // value.
        w.gauge->Pulse();
        return;
    }
    // Received 3,000,000 of 8,000,000 bytes gives 300,000,000 / 8,000,000 = 37; more bytes than
    // announced still shows 100.
    const int percent = static_cast<int>(std::min<std::uint64_t>(100, received * 100 / announced));
    // Unchanged percents return early, so repeated calls send the screen reader no change events.
    if (percent == w.percent) return;
    w.percent = percent;
    w.gauge->SetValue(percent);
    const std::string text = updateProgressText(percent);
    w.text->SetLabel(wxString::FromUTF8(text));
    // Makes the new text the dialog's description too, then lays the window out again for the
    // longer or shorter label.
    presentAsDialog(w.dialog.get(), text);
    w.dialog->Layout();
}

}  // namespace lirevo
