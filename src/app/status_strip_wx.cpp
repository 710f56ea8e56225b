#include "app/status_strip_wx.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/window_glue_gtk.h"

namespace lirevo {

namespace {

// The first two parts have fixed widths, as the classic three-part status bar has; the state line
// takes the rest.
constexpr std::array<int, 3> kPartWidths{200, 100, -1};

}  // namespace

StatusStrip::StatusStrip(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        m_labels[i] = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                       wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
        if (kPartWidths[i] > 0) {
            m_labels[i]->SetMinSize(wxSize(kPartWidths[i], -1));
            sizer->Add(m_labels[i], 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 4);
        } else {
            sizer->Add(m_labels[i], 1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 4);
        }
    }
    SetSizer(sizer);
    setAccessibleRole(this, AccessibleRole::StatusBar);
    setAccessibleName(this, "Status");
}

void StatusStrip::setParts(const std::array<std::string, 3>& parts) {
    bool changed = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == m_parts[i]) continue;
        m_parts[i] = parts[i];
        // Label text: an ampersand would otherwise mark a mnemonic and vanish.
        m_labels[i]->SetLabelText(wxString::FromUTF8(parts[i]));
        changed = true;
    }
    if (changed) Layout();
}

}  // namespace lirevo
