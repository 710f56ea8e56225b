// The questions the player core asks through the window (PlayerView::askChoice, askText). Each dialog
// opens after the event that asked has finished, so the core never sees its answer within its own call.
// UI thread only.

#include <wx/choicdlg.h>
#include <wx/textdlg.h>

#include "app/main_frame.h"
#include "app/window_glue_gtk.h"

namespace lirevo {

void MainFrame::askChoice(const ChoiceQuestion& question, std::function<void(std::optional<int>)> answer) {
    CallAfter([this, question, answer = std::move(answer)] {
        if (question.choices.empty()) {
            answer(std::nullopt);
            return;
        }
        wxArrayString choices;
        for (const std::string& choice : question.choices) choices.Add(wxString::FromUTF8(choice));
        wxSingleChoiceDialog dialog(IsShown() ? this : nullptr, wxString::FromUTF8(question.prompt),
                                    wxString::FromUTF8(question.title), choices);
        if (question.initial >= 0 && question.initial < static_cast<int>(choices.size()))
            dialog.SetSelection(question.initial);
        presentAsDialog(&dialog, question.prompt);
        if (dialog.ShowModal() != wxID_OK) {
            answer(std::nullopt);
            return;
        }
        answer(dialog.GetSelection());
    });
}

void MainFrame::askText(const TextQuestion& question,
                        std::function<void(std::optional<std::string>)> answer) {
    CallAfter([this, question, answer = std::move(answer)] {
        wxTextEntryDialog dialog(IsShown() ? this : nullptr, wxString::FromUTF8(question.prompt),
                                 wxString::FromUTF8(question.title), wxString::FromUTF8(question.initial));
        presentAsDialog(&dialog, question.prompt);
        if (dialog.ShowModal() != wxID_OK) {
            answer(std::nullopt);
            return;
        }
        answer(dialog.GetValue().utf8_string());
    });
}

}  // namespace lirevo
