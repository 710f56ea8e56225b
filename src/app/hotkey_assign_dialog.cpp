/*
 * Runs a modal dialog that captures one key combination and an action into a copy of a hotkey
 * entry. The constructor builds the Action choice and a read-only Hotkey field. Key presses in the
 * field rewrite m_entry's key and modifiers and show them again. The OK button stores the action
 * and checks the whole entry, and only an entry that passes ends the dialog with wxID_OK.
 * runHotkeyAssignDialog then returns that copy, so the caller's entry is not changed and fields
 * the dialog never sets keep their values.
 */
#include "app/hotkey_assign_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/content_size_wx.h"
#include "app/key_mapping_gtk.h"
#include "app/main_frame.h"
#include "app/speech_queue.h"
#include "app/window_glue_gtk.h"
#include "common/text.h"
#include "settings/localization.h"

namespace lirevo {
namespace {

// Our own ids stay out of wx's stock range (4999-5999).
enum { kDialogId = 600, kHotkeyField = 601, kActionChoice = 602 };

wxString ui(const char* key) {
    return wxString::FromUTF8(Translate(key));
}

// Keys that only change other keys: pressing one alone leaves the captured combination as it was,
// so the user can hold Ctrl before pressing the key itself.
bool isModifierOrLock(int code) {
    switch (code) {
        case WXK_SHIFT:
        case WXK_CONTROL:
        case WXK_ALT:
        case WXK_WINDOWS_LEFT:
        case WXK_WINDOWS_RIGHT:
        case WXK_CAPITAL:
        case WXK_NUMLOCK:
        case WXK_SCROLL:
            return true;
        default:
            return false;
    }
}

class HotkeyAssignDialog : public wxDialog {
  public:
    HotkeyAssignDialog(wxWindow* parent, const hotkeys::Hotkey& entry, bool edit)
        : wxDialog(parent, kDialogId, ui(edit ? "Edit Global Hotkey" : "Add Global Hotkey")), m_entry(entry) {
        auto* actionLabel = new wxStaticText(this, wxID_ANY, ui("&Action:"));
        m_action = new wxChoice(this, kActionChoice);
        // Action names are shown as they are in every language.
        for (const hotkeys::Action& a : hotkeys::kActions)
            m_action->Append(wxString::FromUTF8(std::string(a.name)));
        // An action index outside 0 to kActionCount - 1 falls back to the first action.
        m_action->SetSelection(entry.action >= 0 && entry.action < hotkeys::kActionCount ? entry.action : 0);
        auto* hotkeyLabel = new wxStaticText(this, wxID_ANY, ui("&Hotkey:"));
        m_field = new wxTextCtrl(this, kHotkeyField, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxTE_READONLY);
        sizeFieldForText(m_field, 30);
        // Fills the field from the entry without speaking; an entry with key 0 shows an empty
        // field.
        showCombination(false);
        auto* ok = new wxButton(this, wxID_OK, ui("BTN_OK"));
        auto* cancel = new wxButton(this, wxID_CANCEL, ui("BTN_CANCEL"));
        ok->SetDefault();
        SetEscapeId(wxID_CANCEL);

        auto* grid = new wxFlexGridSizer(2, 6, 8);
        grid->AddGrowableCol(1, 1);
        grid->Add(actionLabel, 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(m_action, 0, wxEXPAND);
        grid->Add(hotkeyLabel, 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(m_field, 0, wxEXPAND);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->AddStretchSpacer();
        buttons->Add(ok, 0, wxRIGHT, 6);
        buttons->Add(cancel, 0);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(grid, 0, wxALL | wxEXPAND, 8);
        sizer->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 8);
        SetSizerAndFit(sizer);
        fitToContent(this);

        setAccessibleName(m_action, withoutMnemonic(Translate("&Action:")));
        setAccessibleName(m_field, withoutMnemonic(Translate("&Hotkey:")));
        presentAsDialog(this,
                        Translate("In the Hotkey field, press the key combination. Tab leaves the field, "
                                  "Escape cancels."));

        // The key-down handler does the capture. Keys it does not pass on with Skip never reach
        // the read-only field.
        m_field->Bind(wxEVT_KEY_DOWN, &HotkeyAssignDialog::onFieldKey, this);
        // Bound on the button itself and never skipped, so wxDialog's own OK handling does not run
        // and accept alone decides whether the dialog closes.
        ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { accept(); });
        m_action->SetFocus();
    }

    const hotkeys::Hotkey& entry() const { return m_entry; }

  private:
    // Shows the captured combination. When say is true it also speaks it, or speaks the field's
    // name when nothing is captured, so the user hears what the field now holds.
    void showCombination(bool say) {
        const std::string text =
            m_entry.key ? hotkeys::hotkeyText(m_entry.modifiers, m_entry.key) : std::string();
        m_field->ChangeValue(wxString::FromUTF8(text));
        m_field->SetInsertionPointEnd();
        if (say) speak(text.empty() ? withoutMnemonic(Translate("&Hotkey:")) : text, true);
    }

    // The field takes every combination except the keys that move through the dialog: Tab and
    // Shift+Tab leave it, Escape cancels, Enter alone confirms; Backspace or Delete alone empty it.
    void onFieldKey(wxKeyEvent& event) {
        const int code = event.GetKeyCode();
        const bool ctrl = event.RawControlDown();
        const bool alt = event.AltDown();
        const bool shift = event.ShiftDown();
        const bool plain = !ctrl && !alt && !shift;
        // Skipping hands these keys to the dialog's own handling: Escape cancels, Tab with or
        // without Shift moves focus, and Enter with no modifier reaches the default OK button.
        // Ctrl+Tab and Alt+Tab are captured instead.
        if (code == WXK_ESCAPE || (code == WXK_TAB && !ctrl && !alt) ||
            ((code == WXK_RETURN || code == WXK_NUMPAD_ENTER) && plain)) {
            event.Skip();
            return;
        }
        if (isModifierOrLock(code)) return;
        if ((code == WXK_BACK || code == WXK_DELETE) && plain) {
            m_entry.key = 0;
            m_entry.modifiers = 0;
            showCombination(true);
            return;
        }
        const std::uint32_t key = virtualKeyFor(code, scanCodeFromX11KeyCode(event.GetRawKeyFlags()));
        // A key virtualKeyFor cannot name leaves the previous combination in place. Example:
        // Ctrl+Shift+F5 gives key vk::F1 + 4 and modifiers kModControl | kModShift.
        if (key == 0) return;
        m_entry.key = key;
        // The Windows key is not taken here: desktops keep its combinations for themselves.
        m_entry.modifiers = (ctrl ? hotkeys::kModControl : 0u) | (alt ? hotkeys::kModAlt : 0u) |
                            (shift ? hotkeys::kModShift : 0u);
        showCombination(true);
    }

    void accept() {
        // The action is stored before the check, so a refused entry still keeps the chosen action
        // for the next try.
        m_entry.action = m_action->GetSelection();
        const hotkeys::EntryProblem problem = hotkeys::checkEntry(m_entry.modifiers, m_entry.key);
        if (problem != hotkeys::EntryProblem::Ok) {
            const char* text =
                problem == hotkeys::EntryProblem::NoKey
                    ? "Please enter a hotkey."
                    : "Global hotkeys require at least one modifier key (Ctrl, Alt, or Shift).";
            // No EndModal here: the dialog stays open and focus returns to the field for another
            // combination.
            messageBox(Translate(text), Translate("Error"), wxOK | wxICON_WARNING, this);
            m_field->SetFocus();
            return;
        }
        EndModal(wxID_OK);
    }

    hotkeys::Hotkey m_entry;
    wxChoice* m_action = nullptr;
    wxTextCtrl* m_field = nullptr;
};

}  // namespace

std::optional<hotkeys::Hotkey> runHotkeyAssignDialog(wxWindow* parent, const hotkeys::Hotkey& entry,
                                                     bool edit) {
    // The dialog lives on the stack for the modal loop; entry() is copied into the result before
    // the dialog is destroyed.
    HotkeyAssignDialog dialog(parent, entry, edit);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.entry();
}

}  // namespace lirevo
