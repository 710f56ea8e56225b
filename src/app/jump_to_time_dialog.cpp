/*
 * Runs a modal dialog that asks for a time and returns it as parsed by parseJumpTime. The controls
 * are built with English texts, and translateDialog is applied afterwards. The OK button is
 * intercepted so that only a parsable entry closes the dialog, and the same text is parsed again
 * for the result.
 */
#include "app/jump_to_time_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/content_size_wx.h"
#include "app/speech_queue.h"
#include "app/window_glue_gtk.h"
#include "engine/seek_units.h"
#include "settings/localization.h"
#include "settings/localization_wx.h"

namespace lirevo {
namespace {
enum { kDialogId = 660, kTimeEdit = 661 };
}  // namespace

std::optional<double> runJumpToTimeDialog(wxWindow* parent, const std::string& current) {
    wxDialog dialog(parent, kDialogId, "Jump to Time");
    auto* label = new wxStaticText(&dialog, wxID_ANY, "Enter &time (mm:ss or hh:mm:ss):");
    auto* edit = new wxTextCtrl(&dialog, kTimeEdit, wxString::FromUTF8(current));
    sizeFieldForText(edit, 30);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(label, 0, wxALL, 8);
    sizer->Add(edit, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    sizer->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
    dialog.SetSizerAndFit(sizer);
    translateDialog(&dialog);
    // The accessible name is read back from the label after translateDialog, with every '&'
    // removed, so the field is named by the text the label shows.
    std::string name = label->GetLabel().ToStdString(wxConvUTF8);
    std::erase(name, '&');
    setAccessibleName(edit, name);
    edit->SetFocus();
    edit->SelectAll();
    // OK on an entry that is no time says so and keeps the dialog open with the entry selected.
    dialog.Bind(wxEVT_BUTTON, [edit](wxCommandEvent& event) {
        // Button events rise to the dialog. Cancel and an OK on a parsable entry are skipped on to
        // the default handling that closes it, while an OK on an unparsable entry stops here.
        if (event.GetId() != wxID_OK || parseJumpTime(edit->GetValue().ToStdString(wxConvUTF8))) {
            event.Skip();
            return;
        }
        lirevo::speak(Translate("Invalid time"), true);
        edit->SetFocus();
        edit->SelectAll();
    });
    presentAsDialog(&dialog);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return parseJumpTime(edit->GetValue().ToStdString(wxConvUTF8));
}

}  // namespace lirevo
