/*
 * Builds and runs the modal Open URL dialog: a label, a one-line edit pre-filled with the caller's
 * text and fully selected, and OK and Cancel buttons.
 */
#include "app/open_url_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/content_size_wx.h"
#include "app/window_glue_gtk.h"
#include "common/text.h"
#include "settings/localization.h"
#include "settings/localization_wx.h"

namespace lirevo {
namespace {

enum { kDialogId = 650, kUrlEdit = 651 };
constexpr int kMaxUrlChars = 2047;

}  // namespace

std::string runOpenUrlDialog(wxWindow* parent, const std::string& prefill) {
    wxDialog dialog(parent, kDialogId, "Open URL");
    auto* label = new wxStaticText(&dialog, wxID_ANY, "Enter stream &URL (http/https):");
    auto* edit = new wxTextCtrl(&dialog, kUrlEdit, wxString::FromUTF8(prefill));
    sizeFieldForText(edit, 45);
    edit->SetMaxLength(kMaxUrlChars);
    auto* buttons = dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(label, 0, wxALL, 8);
    sizer->Add(edit, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    sizer->Add(buttons, 0, wxALL | wxEXPAND, 8);
    dialog.SetSizerAndFit(sizer);

    translateDialog(&dialog);
    // The accessible name is read back from the label after translateDialog has run, with its
    // mnemonic removed, so it matches the text shown.
    setAccessibleName(edit, withoutMnemonic(label->GetLabel().ToStdString(wxConvUTF8)));
    edit->SetFocus();
    edit->SelectAll();
    presentAsDialog(&dialog);
    if (dialog.ShowModal() != wxID_OK) return {};
    // The cap is applied again here because the prefill was set before SetMaxLength, so it could
    // be longer than kMaxUrlChars.
    return edit->GetValue().Left(kMaxUrlChars).ToStdString(wxConvUTF8);
}

}  // namespace lirevo
