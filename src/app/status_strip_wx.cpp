#include "app/status_strip_wx.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include "app/content_size_wx.h"
#include "app/window_glue_gtk.h"
#include "settings/localization.h"

namespace lirevo {

namespace {

// The longest usual text of each part, measured in the labels' font: the parts keep their places
// while the time and volume change, and a text longer than its sample widens its part (and the window,
// if it must) instead of being cut.
std::array<wxString, 3> partSamples() {
    return {wxString("0:00:00 / 0:00:00"), wxString::FromUTF8(Translate("Vol") + ": 400%"),
            wxString::FromUTF8(Translate("Playing") + " | 320 kbps")};
}

}  // namespace

StatusStrip::StatusStrip(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    const std::array<wxString, 3> samples = partSamples();
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        m_labels[i] = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                       wxST_NO_AUTORESIZE);
        m_sampleWidths[i] = textSizeOf(m_labels[i], samples[i]).x;
        m_labels[i]->SetMinSize(wxSize(m_sampleWidths[i], textSizeOf(m_labels[i], samples[i]).y));
        // The state line takes what the window has beyond the three parts' needs.
        sizer->Add(m_labels[i], i + 1 == m_labels.size() ? 1 : 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT,
                   4);
    }
    SetSizer(sizer);
    setAccessibleRole(this, AccessibleRole::StatusBar);
    setAccessibleName(this, "Status");
}

void StatusStrip::setParts(const std::array<std::string, 3>& parts) {
    bool changed = false;
    bool grew = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == m_parts[i]) continue;
        m_parts[i] = parts[i];
        const wxString text = wxString::FromUTF8(parts[i]);
        // Label text: an ampersand would otherwise mark a mnemonic and vanish.
        m_labels[i]->SetLabelText(text);
        const int width = std::max(m_sampleWidths[i], textSizeOf(m_labels[i], text).x);
        if (width != m_labels[i]->GetMinSize().x) {
            grew = grew || width > m_labels[i]->GetMinSize().x;
            m_labels[i]->SetMinSize(wxSize(width, m_labels[i]->GetMinSize().y));
            m_labels[i]->InvalidateBestSize();  // and so the strip's and the window's
        }
        changed = true;
    }
    if (!changed) return;
    Layout();
    if (!grew) return;
    if (auto* window = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this))) {
        window->Layout();
        fitToContent(window);
    }
}

}  // namespace lirevo
