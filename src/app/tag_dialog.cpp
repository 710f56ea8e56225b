/*
 * Shows one tag value in a modal, resizable dialog that holds a single read-only multi-line text
 * box. The box is named after the caption for screen readers, takes the focus with all its text
 * selected, and Enter or Escape closes the dialog.
 */
#include "app/tag_dialog.h"

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "app/content_size_wx.h"
#include "app/window_glue_gtk.h"

namespace lirevo {
namespace {
enum { kDialogId = 910, kTextId = 911 };
}  // namespace

void runTagDialog(wxWindow* parent, const std::string& caption, const std::string& text) {
    wxDialog dialog(parent, kDialogId, wxString::FromUTF8(caption), wxDefaultPosition, wxDefaultSize,
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* edit = new wxTextCtrl(&dialog, kTextId, wxString::FromUTF8(text), wxDefaultPosition, wxDefaultSize,
                                wxTE_MULTILINE | wxTE_READONLY);
    // Sizes the box for text about 48 characters wide and 6 lines high before the sizer fits the
    // dialog to it.
    sizeFieldForText(edit, 48, 6);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(edit, 1, wxALL | wxEXPAND, 8);
    dialog.SetSizerAndFit(sizer);
    setAccessibleName(edit, caption);

    // Enter or Escape closes; everything else goes to the text box (arrows, selection, copy).
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE) {
            // Every closing key gives the same result, because the caller reads nothing back.
            dialog.EndModal(wxID_OK);
            return;
        }
        // Passing the event on lets the text box keep arrows, selection and copy.
        event.Skip();
    });
    edit->SetFocus();
    // Selecting after the focus is set leaves the whole value selected, ready to copy.
    edit->SelectAll();
    presentAsDialog(&dialog);
    // Blocks until closed; the dialog lives on the stack and goes, with its child box, when this
    // function returns.
    dialog.ShowModal();
}

}  // namespace lirevo
