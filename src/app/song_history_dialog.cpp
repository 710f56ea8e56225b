#include "app/song_history_dialog.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataview.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

#include "app/content_size_wx.h"
#include "app/speech_queue.h"
#include "app/window_glue_gtk.h"
#include "settings/localization.h"
#include "store/local_time.h"
#include "store/store.h"

namespace lirevo {
namespace {

// Our own ids stay out of wx's stock range (4999-5999), whose buttons GTK relabels and gives keys.
enum { kDialogId = 991, kSongList = 992, kCopyButton = 993, kClearButton = 994 };

constexpr const char* kTitle = "Song History";
constexpr const char* kTimePattern = "%Y-%m-%d %H:%M:%S";

wxString text(const char* key) {
    return wxString::FromUTF8(Translate(key));
}

// A list with columns is a table to GTK: each row is read as title and time, and the list is one Tab
// stop (GTK's list boxes give every row a stop of its own).
class SongHistoryDialog : public wxDialog {
  public:
    SongHistoryDialog(wxWindow* parent, Store& store)
        : wxDialog(parent, kDialogId, text(kTitle), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          m_store(store) {
        const std::string hint = Translate("Recent songs captured from stream metadata (Ctrl+C to copy):");
        wxStaticText* label = newInfoText(this, hint);
        m_list = new wxDataViewListCtrl(this, kSongList, wxDefaultPosition, wxDefaultSize,
                                        wxDV_SINGLE | wxDV_ROW_LINES);
        // The time column fits its widest time with a margin; the title column takes 32 characters, and
        // the list is no wider than the label above it, so the dialog fits a screen at twice the text size.
        const int timeWidth = textSizeOf(m_list, "0000-00-00 00:00:00").x + textWidthInChars(m_list, 2);
        m_list->AppendTextColumn(text("Title"), wxDATAVIEW_CELL_INERT, textWidthInChars(m_list, 32));
        m_list->AppendTextColumn(text("Time"), wxDATAVIEW_CELL_INERT, timeWidth);
        sizeListForText(m_list, 52, 8);
        auto* copy = new wxButton(this, kCopyButton, text("&Copy"));
        auto* clear = new wxButton(this, kClearButton, text("C&lear"));
        auto* close = new wxButton(this, wxID_CANCEL, text("Close"));
        close->SetDefault();
        SetEscapeId(wxID_CANCEL);

        // The list takes whatever the dialog grows by; Copy and Clear stay at the lower left, Close at
        // the lower right.
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->Add(copy, 0, wxRIGHT, 6);
        buttons->Add(clear, 0);
        buttons->AddStretchSpacer(1);
        buttons->Add(close, 0);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(label, 0, wxALL, 7);
        sizer->Add(m_list, 1, wxLEFT | wxRIGHT | wxEXPAND, 7);
        sizer->Add(buttons, 0, wxALL | wxEXPAND, 7);
        SetSizer(sizer);
        fitToContent(this);

        setAccessibleName(m_list, Translate(kTitle));
        focusListItself(m_list);
        // The label is not read when the dialog opens: it is the dialog's description.
        presentAsDialog(this, hint);

        // A wider dialog shows more of each title; the time column keeps its width.
        m_list->Bind(wxEVT_SIZE, [this, timeWidth](wxSizeEvent& event) {
            const int titleWidth = m_list->GetClientSize().x - timeWidth;
            if (titleWidth > 0) m_list->GetColumn(0)->SetWidth(titleWidth);
            event.Skip();
        });
        copy->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { copySelected(); });
        clear->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { askToClear(); });
        // Ctrl+C and Escape are claimed before the list's own key handling sees them.
        Bind(wxEVT_CHAR_HOOK, &SongHistoryDialog::onCharHook, this);

        fillList();
        m_list->SetFocus();
    }

  private:
    void fillList() {
        m_list->DeleteAllItems();
        m_titles.clear();
        for (const SongTitle& song : m_store.listSongHistory()) {
            wxVector<wxVariant> row;
            row.push_back(wxVariant(wxString::FromUTF8(song.title)));
            row.push_back(wxVariant(wxString::FromUTF8(formatLocalTime(song.timestamp, kTimePattern))));
            m_list->AppendItem(row);
            m_titles.push_back(song.title);
        }
        if (!m_titles.empty()) {
            m_list->SelectRow(0);
            m_list->EnsureVisible(m_list->RowToItem(0));
            // The keyboard cursor of the table follows the current item, not the selection.
            m_list->SetCurrentItem(m_list->RowToItem(0));
        }
    }

    // The title alone, without its time. Nothing selected: nothing happens. A clipboard that cannot
    // be opened is not worth a word.
    void copySelected() {
        const int row = m_list->GetSelectedRow();
        if (row == wxNOT_FOUND || row >= static_cast<int>(m_titles.size())) return;
        if (!wxTheClipboard->Open()) return;
        const bool copied = wxTheClipboard->SetData(
            new wxTextDataObject(wxString::FromUTF8(m_titles[static_cast<std::size_t>(row)])));
        wxTheClipboard->Close();
        if (copied) speak(Translate("Song copied"), true);
    }

    void askToClear() {
        wxMessageDialog question(this, text("Clear all song history?"), text(kTitle),
                                 wxYES_NO | wxICON_QUESTION);
        // Stock labels follow the system's language, not the one chosen in the program.
        question.SetYesNoLabels(text("BTN_YES"), text("BTN_NO"));
        if (question.ShowModal() != wxID_YES) {
            m_list->SetFocus();
            return;
        }
        m_store.clearSongHistory();
        fillList();
        m_list->SetFocus();
    }

    bool listHasFocus() const {
        for (const wxWindow* w = FindFocus(); w && w != this; w = w->GetParent()) {
            if (w == m_list) return true;
        }
        return false;
    }

    void onCharHook(wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        if (key == WXK_ESCAPE) {
            EndModal(wxID_CANCEL);
            return;
        }
        if (listHasFocus() && event.GetModifiers() == wxMOD_CONTROL && (key == 'C' || key == 'c')) {
            copySelected();
            return;
        }
        event.Skip();
    }

    Store& m_store;
    wxDataViewListCtrl* m_list = nullptr;
    std::vector<std::string> m_titles;  // row by row, as stored
};

}  // namespace

void runSongHistoryDialog(wxWindow* parent, Store& store) {
    SongHistoryDialog dialog(parent, store);
    dialog.ShowModal();
}

}  // namespace lirevo
