/*
 * Builds and runs the modal station dialog: two length-limited text fields with labels, an example
 * hint, and OK and Cancel buttons. OK is bound to a handler that passes the current fields to the
 * caller's accept function. The handler closes the dialog only when accept reports no problem;
 * otherwise it shows the message and leaves the dialog open. The accepted fields leave through a
 * local optional captured by reference, which stays empty when the dialog closes any other way.
 */
#include "app/station_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/content_size_wx.h"
#include "app/window_glue_gtk.h"
#include "common/text.h"
#include "settings/localization.h"

namespace lirevo {
namespace {

enum { kDialogId = 860, kNameEdit = 861, kUrlEdit = 862 };

constexpr const char* kNameLabel = "Station &name:";
constexpr const char* kUrlLabel = "Stream &URL:";
constexpr const char* kExampleUrl = "http://example.com:8000/radio.mp3";

// Labels are translation keys; Translate's UTF-8 result is converted to a wxString here.
wxString ui(std::string_view key) {
    return wxString::FromUTF8(Translate(key));
}

std::string utf8(const wxString& text) {
    return text.ToStdString(wxConvUTF8);
}

}  // namespace

std::optional<StationFields> runStationDialog(wxWindow* parent, StationDialogMode mode,
                                              const StationFields& prefill,
                                              const std::function<AddOutcome(const StationFields&)>& accept) {
    const bool adding = mode == StationDialogMode::Add;
    wxDialog dialog(parent, kDialogId, ui(adding ? "Add Radio Station" : "Edit Station"), wxDefaultPosition,
                    wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* nameLabel = new wxStaticText(&dialog, wxID_ANY, ui(kNameLabel));
    auto* name = new wxTextCtrl(&dialog, kNameEdit, wxString::FromUTF8(prefill.name));
    // A new station's name and an edited one's have separate length limits.
    name->SetMaxLength(static_cast<unsigned long>(adding ? kAddedNameMaxChars : kEditedNameMaxChars));
    sizeFieldForText(name, 45);
    auto* urlLabel = new wxStaticText(&dialog, wxID_ANY, ui(kUrlLabel));
    auto* url = new wxTextCtrl(&dialog, kUrlEdit, wxString::FromUTF8(prefill.url));
    url->SetMaxLength(static_cast<unsigned long>(kStationUrlMaxChars));
    sizeFieldForText(url, 45);
    // The example address goes through Translate too, so a translation can replace it.
    const std::string hint = Translate(kExampleUrl);
    wxStaticText* hintText = newInfoText(&dialog, hint);
    auto* ok = new wxButton(&dialog, wxID_OK, ui("BTN_OK"));
    auto* cancel = new wxButton(&dialog, wxID_CANCEL, ui("BTN_CANCEL"));
    ok->SetDefault();

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(ok, 0, wxRIGHT, 6);
    buttons->Add(cancel, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(nameLabel, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    sizer->Add(name, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    sizer->Add(urlLabel, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    sizer->Add(url, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    sizer->Add(hintText, 0, wxALL, 8);
    sizer->Add(buttons, 0, wxALL | wxEXPAND, 8);
    dialog.SetSizer(sizer);
    fitToContent(&dialog);

    // The fields get their labels' text, passed through withoutMnemonic, as accessible names.
    setAccessibleName(name, withoutMnemonic(Translate(kNameLabel)));
    setAccessibleName(url, withoutMnemonic(Translate(kUrlLabel)));
    presentAsDialog(&dialog, hint);

    std::optional<StationFields> accepted;
    ok->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        StationFields fields{utf8(name->GetValue()), utf8(url->GetValue())};
        // Without an accept function, the fields are judged by a default-constructed AddOutcome.
        const AddOutcome outcome = accept ? accept(fields) : AddOutcome{};
        if (outcome.problem == AddProblem::None) {
            accepted = std::move(fields);
            dialog.EndModal(wxID_OK);
            return;
        }
        // Failed is shown as an error; every other problem is shown as a warning.
        const bool warning = outcome.problem != AddProblem::Failed;
        wxMessageBox(wxString::FromUTF8(outcome.message), ui("Add Station"),
                     wxOK | (warning ? wxICON_WARNING : wxICON_ERROR), &dialog);
        // NoUrl sends the focus to the URL field; every other problem sends it to the name field.
        wxTextCtrl* field = outcome.problem == AddProblem::NoUrl ? url : name;
        field->SetFocus();
    });

    name->SetFocus();
    name->SelectAll();
    dialog.ShowModal();
    // Cancel, Escape or closing the window leave accepted empty, because only the OK handler fills
    // it.
    return accepted;
}

}  // namespace lirevo
