/*
 * Builds and shows the modal Save Effect Preset dialog: a label, a name field limited to the
 * preset name length, and OK and Cancel buttons. The typed text is returned only when OK closes
 * it.
 */
#include "app/preset_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/content_size_wx.h"
#include "app/window_glue_gtk.h"
#include "common/text.h"
#include "effects/effect_presets.h"
#include "settings/localization_wx.h"

namespace lirevo {
namespace {

enum { kDialogId = 915, kNameEdit = 916 };

}  // namespace

std::string runSavePresetDialog(wxWindow* parent) {
    wxDialog dialog(parent, kDialogId, "Save Effect Preset");
    auto* label = new wxStaticText(&dialog, wxID_ANY, "Preset &name:");
    auto* edit = new wxTextCtrl(&dialog, kNameEdit);
    sizeFieldForText(edit, 38);
    // The field only stops typing past the length limit; whether the name is acceptable is left to
    // the preset rules that receive it.
    edit->SetMaxLength(static_cast<unsigned long>(kMaxPresetNameChars));
    auto* buttons = dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(label, 0, wxALL, 8);
    sizer->Add(edit, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    sizer->Add(buttons, 0, wxALL | wxEXPAND, 8);
    dialog.SetSizerAndFit(sizer);

    // Translation comes first, so the accessible name below is taken from the translated label.
    translateDialog(&dialog);
    // The label is not linked to the field on GTK: the field carries its text as its own name.
    setAccessibleName(edit, withoutMnemonic(label->GetLabel().ToStdString(wxConvUTF8)));
    edit->SetFocus();
    presentAsDialog(&dialog);
    // Any close other than OK, Escape included, returns an empty string, which callers read as
    // Cancel.
    if (dialog.ShowModal() != wxID_OK) return {};
    return edit->GetValue().ToStdString(wxConvUTF8);
}

}  // namespace lirevo
