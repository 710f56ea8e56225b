/*
 * Shows a modal dialog over BookmarksModel that lists the stored bookmarks of the current file or
 * of all files, lets the user jump to one or delete one, and hands back the bookmark chosen. The
 * model holds the filter and selection: each user action goes to the model first, and fillList
 * then rebuilds the list box from the model's lines and selection. runBookmarksDialog builds the
 * dialog, runs it modally and reads chosen() once it has closed.
 */
#include "app/bookmarks_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/content_size_wx.h"
#include "app/speech_queue.h"
#include "app/window_glue_gtk.h"
#include "common/text.h"
#include "settings/localization.h"
#include "settings/localization_wx.h"
#include "store/resume_positions.h"

namespace lirevo {
namespace {

enum { kDialogId = 810, kShowChoice = 811, kBookmarkList = 812 };

class BookmarksDialog : public wxDialog {
  public:
    BookmarksDialog(wxWindow* parent, Store& store, const std::string& currentFile)
        : wxDialog(parent, kDialogId, wxString::FromUTF8(Translate(kBookmarksDialogTitle)), wxDefaultPosition,
                   wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          m_store(store),
          m_model(BookmarksModel::load(store, currentFile)) {
        const std::string showLabel = Translate(kBookmarksShowLabel);
        auto* label = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(showLabel));
        m_choice = new wxChoice(this, kShowChoice);
        m_choice->Append(wxString::FromUTF8(Translate(kBookmarksCurrentFileChoice)));
        m_choice->Append(wxString::FromUTF8(Translate(kBookmarksAllChoice)));
        // Choice index 0 stands for the current file and 1 for all bookmarks; the choice handler
        // below uses the same mapping.
        m_choice->SetSelection(m_model.filter() == BookmarkFilter::CurrentFile ? 0 : 1);
        m_list =
            new wxListBox(this, kBookmarkList, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
        sizeListForText(m_list, 45, 8);
        const std::string help = Translate(kBookmarksHelpText);
        wxStaticText* helpText = newInfoText(this, help);
        auto* close = new wxButton(this, wxID_CANCEL, wxString::FromUTF8(Translate(kBookmarksCloseButton)));
        // Makes the Close button's id the one the dialog ends with; the char hook below also ends
        // on Escape with wxID_CANCEL.
        SetEscapeId(wxID_CANCEL);

        // The choice keeps its place at the top, the list takes whatever the dialog grows by, and the
        // Close button stays in the lower right corner.
        auto* top = new wxBoxSizer(wxHORIZONTAL);
        top->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        top->Add(m_choice, 0, wxALIGN_CENTER_VERTICAL);
        auto* bottom = new wxBoxSizer(wxHORIZONTAL);
        bottom->Add(helpText, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
        bottom->Add(close, 0, wxALIGN_CENTER_VERTICAL);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(top, 0, wxALL, 7);
        sizer->Add(m_list, 1, wxLEFT | wxRIGHT | wxEXPAND, 7);
        sizer->Add(bottom, 0, wxALL | wxEXPAND, 7);
        // The smallest the dialog may be made is what its contents need.
        SetSizerAndFit(sizer);

        // The label text without its access-key marker becomes the choice's accessible name.
        setAccessibleName(m_choice, withoutMnemonic(showLabel));
        setAccessibleName(m_list, Translate(kBookmarksDialogTitle));
        focusListItself(m_list);
        // Static texts are not read when a dialog opens: the keys are told through its description.
        presentAsDialog(this, help);

        m_choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
            m_model.setFilter(m_choice->GetSelection() == 0 ? BookmarkFilter::CurrentFile
                                                            : BookmarkFilter::AllBookmarks);
            fillList();
            m_list->SetFocus();
        });
        // Keeps the model's selection in step with the list, so deleteSelected and selected act on
        // the row the user sees.
        m_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { m_model.select(m_list->GetSelection()); });
        m_list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { jump(); });
        // The list claims Enter, Delete and Escape before the dialog's own keyboard handling sees them.
        Bind(wxEVT_CHAR_HOOK, &BookmarksDialog::onCharHook, this);

        // Filled only after the handlers are bound and the initial filter set, so the first view
        // matches the choice.
        fillList();
        m_list->SetFocus();
    }

    std::optional<Bookmark> chosen() const { return m_chosen; }

  private:
    void fillList() {
        wxArrayString lines;
        for (const std::string& line : m_model.lines()) lines.Add(wxString::FromUTF8(line));
        m_list->Set(lines);
        // A negative selection leaves the list with no row selected.
        if (m_model.selection() >= 0) m_list->SetSelection(m_model.selection());
    }

    void jump() {
        m_model.select(m_list->GetSelection());
        // With no row selected the model gives nothing, m_chosen stays empty and the dialog stays
        // open.
        m_chosen = m_model.selected();
        if (m_chosen) EndModal(wxID_OK);
    }

    void removeSelected() {
        m_model.select(m_list->GetSelection());
        const auto result = m_model.deleteSelected(m_store);
        // Nothing removed: the list and selection stay as they are.
        if (!result.removed) return;
        fillList();
        // The list is refilled before the new row is selected, because Set replaces the list box's
        // contents and selection; -1 leaves no row selected in either the model or the list.
        m_model.select(result.selection);
        if (result.selection >= 0) m_list->SetSelection(result.selection);
        // The model's message, when there is one, is translated and spoken.
        if (result.speech) lirevo::speak(Translate(result.speech), true);
    }

    void onCharHook(wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        // Escape closes from any control, even the choice.
        if (key == WXK_ESCAPE) {
            EndModal(wxID_CANCEL);
            return;
        }
        // Enter and Delete act only while the list has focus and no modifier is held; otherwise
        // the key passes on, so Enter on the Close button still works.
        if (FindFocus() == m_list && !event.HasAnyModifiers()) {
            if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
                jump();
                return;
            }
            if (key == WXK_DELETE || key == WXK_NUMPAD_DELETE) {
                removeSelected();
                return;
            }
        }
        event.Skip();
    }

    Store& m_store;
    BookmarksModel m_model;
    wxChoice* m_choice = nullptr;
    wxListBox* m_list = nullptr;
    // Set only by jump; stays empty when the dialog closes any other way.
    std::optional<Bookmark> m_chosen;
};

}  // namespace

std::optional<Bookmark> runBookmarksDialog(wxWindow* parent, Store& store, const std::string& currentFile) {
    BookmarksDialog dialog(parent, store, currentFile);
    // The return code is not needed: whether a bookmark was chosen is read from chosen().
    dialog.ShowModal();
    return dialog.chosen();
}

}  // namespace lirevo
