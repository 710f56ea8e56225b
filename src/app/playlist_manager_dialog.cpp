#include "app/playlist_manager_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/clipboard_media.h"
#include "app/content_size_wx.h"
#include "app/speech_queue.h"
#include "app/window_glue_gtk.h"
#include "player/playback_controller.h"
#include "player/player.h"
#include "playlist/playlist.h"
#include "playlist/playlist_edits.h"
#include "playlist/playlist_files.h"
#include "settings/app_settings.h"
#include "settings/localization.h"

namespace lirevo {
namespace {

// Our own ids stay out of wx's stock range (4999-5999), whose buttons GTK relabels and gives keys.
enum { kDialogId = 930, kPlaylistList = 931, kSaveButton = 932 };

constexpr const char* kTitle = "Playlist Manager";
constexpr const char* kHelp =
    "Alt+Up/Down: Move  |  Delete: Remove  |  Enter: Play  |  Ctrl+V: Paste  |  Esc: Close";
// Letters typed within this long of each other make one prefix for type-to-find.
constexpr std::chrono::milliseconds kTypeAheadPause{1000};

wxString text(const char* key) {
    return wxString::FromUTF8(Translate(key));
}

class PlaylistManagerDialog : public wxDialog {
  public:
    PlaylistManagerDialog(wxWindow* parent, Player& player)
        : wxDialog(parent, kDialogId, text(kTitle), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          m_player(player) {
        m_list = newLongListBox(this, kPlaylistList);
        sizeListForText(m_list, 48, 10);
        const std::string help = Translate(kHelp);
        wxStaticText* helpText = newInfoText(this, help);
        // As wide as the list, on as many lines as that takes: on one line the hint alone would make the
        // dialog wider than the screen at twice the text size.
        helpText->Wrap(textWidthInChars(m_list, 48));
        auto* save = new wxButton(this, kSaveButton, text("&Save..."));

        // The list takes whatever the dialog grows by; Save stays at the lower left under it.
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(m_list, 1, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 7);
        sizer->Add(helpText, 0, wxLEFT | wxRIGHT | wxTOP, 7);
        sizer->Add(save, 0, wxALL, 7);
        SetSizer(sizer);
        fitToContent(this);

        focusListItself(m_list);
        // The help line is not read when the dialog opens: it is the dialog's description.
        presentAsDialog(this, help);

        save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { saveAsM3u(); });
        m_list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { playCaretLine(); });
        // Enter, Escape and the editing keys are claimed before the list and the dialog handle them.
        Bind(wxEVT_CHAR_HOOK, &PlaylistManagerDialog::onCharHook, this);

        // A move of the current item while the dialog is open (auto-advance, a remote key) moves the
        // caret with it when the user asked playback to be followed.
        m_player.controller().setCurrentItemFollower([this](int index) {
            if (m_player.settings().playback.playlistFollow) setListCaretLine(m_list, index);
        });

        const int current = m_player.playlist().currentIndex();
        refreshList(current, {});
        // Named only now: naming creates the list's accessible object, which the first fill would
        // otherwise tell of every line added (one signal per line, 100,000 for a long playlist).
        setAccessibleName(m_list, Translate("Playlist"));
        m_list->SetFocus();
    }

    ~PlaylistManagerDialog() override { m_player.controller().setCurrentItemFollower({}); }

  private:
    Playlist& playlist() { return m_player.playlist(); }

    // The whole list in one pass (one model rebuild whatever the number of lines), then the caret on
    // focus and the lines of select added to the selection.
    void refreshList(int focus, const std::vector<int>& select) {
        const std::vector<std::string>& items = playlist().items();
        wxArrayString lines;
        lines.reserve(items.size());
        std::string line;
        for (std::size_t i = 0; i < items.size(); ++i) {
            line = std::to_string(i + 1);
            line += ". ";
            line += itemDisplayNameView(items[i]);
            lines.Add(wxString::FromUTF8(line));
        }
        m_names.clear();  // made again at the next type-to-find, not at every edit
        setListLines(m_list, lines);
        setListCaretLine(m_list, focus);
        selectLines(m_list, select);
    }

    const std::vector<std::string>& lineNames() {
        if (m_names.empty()) {
            const std::vector<std::string>& items = playlist().items();
            m_names.reserve(items.size());
            for (const std::string& item : items) m_names.push_back(itemDisplayName(item));
        }
        return m_names;
    }

    void applied(const std::optional<ListEdit>& edit) {
        if (edit) refreshList(edit->focus, edit->selection);
    }

    std::vector<int> selectedLines() const { return selectedListLines(m_list); }

    void playCaretLine() {
        const int line = listCaretLine(m_list);
        if (line < 0 || line >= playlist().count()) return;
        playlist().playIndex(line, true);
        EndModal(wxID_OK);
    }

    void removeSelected() {
        const std::vector<int> lines = selectedLines();
        const auto edit = playlist().removeLines(lines);
        if (!edit) return;
        applied(edit);
        speak(std::to_string(lines.size()) + " " + Translate("removed"), true);
    }

    // After the caret line, or at the end when there is no caret; nothing said when the clipboard holds
    // nothing playable.
    void paste() {
        std::vector<std::string> items = readClipboardMedia();
        if (items.empty()) return;
        const std::size_t count = items.size();
        const int caret = listCaretLine(m_list);
        const int position = caret >= 0 && caret < playlist().count() ? caret + 1 : playlist().count();
        applied(playlist().insertLines(position, std::move(items)));
        speak(std::to_string(count) + " " + Translate("files pasted"), true);
    }

    // False at the edge (or without a selection): the key then goes to the list's own handling.
    bool moveSelected(int direction) {
        const auto edit = playlist().moveLines(selectedLines(), direction);
        applied(edit);
        return edit.has_value();
    }

    void selectAll() { selectAllLines(m_list); }

    // Letters typed in quick succession make a prefix; the caret goes to the next line whose name
    // starts with it. A new prefix looks after the caret; a longer one may stay on the caret line.
    bool typeToFind(wxChar typed) {
        const auto now = std::chrono::steady_clock::now();
        const bool continuing = !m_typed.empty() && now - m_lastTyped < kTypeAheadPause;
        m_lastTyped = now;
        if (!continuing) m_typed.clear();
        if (m_typed.empty() && typed == ' ') return false;  // space keeps its meaning in the list
        m_typed += wxString(typed).utf8_string();
        const int caret = listCaretLine(m_list);
        const int from = continuing && caret >= 0 ? caret - 1 : caret;
        int line = findLineByPrefix(lineNames(), from, m_typed);
        // The same letter again steps through the names starting with it.
        if (line < 0 && m_typed.size() > 1 && m_typed.find_first_not_of(m_typed[0]) == std::string::npos) {
            m_typed.resize(1);
            line = findLineByPrefix(lineNames(), caret, m_typed);
        }
        if (line >= 0) setListCaretLine(m_list, line);
        return true;
    }

    // Writes the list as M3U (playlist_files.h). An empty list is said in a box; a file that cannot be
    // written too.
    void saveAsM3u() {
        if (playlist().count() == 0) {
            showBox(Translate("Playlist is empty."), Translate("Save Playlist"), wxICON_INFORMATION);
            return;
        }
        const wxString filters = text("M3U Playlist") + " (*.m3u)|*.m3u|" + text("M3U8 Playlist") +
                                 " (*.m3u8)|*.m3u8|" + text("All Files (*.*)") + "|*";
        wxFileDialog dialog(this, text("Save Playlist"), wxEmptyString, "playlist.m3u", filters,
                            wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dialog.ShowModal() != wxID_OK) {
            m_list->SetFocus();
            return;
        }
        wxFileName file(dialog.GetPath());
        if (!file.HasExt()) file.SetExt(dialog.GetFilterIndex() == 1 ? "m3u8" : "m3u");
        if (writeM3uFile(file.GetFullPath().utf8_string(), playlist().items())) {
            speak(Translate("Playlist saved"), true);
        } else {
            showBox(Translate("Failed to save playlist."), Translate("Error"), wxICON_ERROR);
        }
        m_list->SetFocus();
    }

    void showBox(const std::string& message, const std::string& caption, long icon) {
        wxMessageDialog box(this, wxString::FromUTF8(message), wxString::FromUTF8(caption), wxOK | icon);
        // Stock labels follow the system's language, not the one chosen in the program.
        box.SetOKLabel(text("BTN_OK"));
        box.ShowModal();
        m_list->SetFocus();
    }

    void onCharHook(wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        const int modifiers = event.GetModifiers();
        if (key == WXK_ESCAPE && modifiers == wxMOD_NONE) {
            EndModal(wxID_CANCEL);
            return;
        }
        if (FindFocus() != m_list) {
            event.Skip();
            return;
        }
        const bool up = key == WXK_UP || key == WXK_NUMPAD_UP;
        const bool down = key == WXK_DOWN || key == WXK_NUMPAD_DOWN;
        if (modifiers == wxMOD_NONE && (key == WXK_RETURN || key == WXK_NUMPAD_ENTER)) {
            playCaretLine();
        } else if (modifiers == wxMOD_NONE && (key == WXK_DELETE || key == WXK_NUMPAD_DELETE)) {
            removeSelected();
        } else if (modifiers == wxMOD_CONTROL && key == 'A') {
            selectAll();
        } else if (modifiers == wxMOD_CONTROL && key == 'V') {
            paste();
        } else if (modifiers == wxMOD_ALT && (up || down)) {
            if (!moveSelected(up ? -1 : 1)) event.Skip();
        } else if ((modifiers == wxMOD_NONE || modifiers == wxMOD_SHIFT) && event.GetUnicodeKey() >= ' ' &&
                   event.GetUnicodeKey() != WXK_NONE && key != WXK_DELETE) {
            if (!typeToFind(event.GetUnicodeKey())) event.Skip();
        } else {
            event.Skip();
        }
    }

    Player& m_player;
    wxListBox* m_list = nullptr;
    std::vector<std::string> m_names;  // each line's display name, for type-to-find; empty: not made yet
    std::string m_typed;
    std::chrono::steady_clock::time_point m_lastTyped;
};

}  // namespace

void runPlaylistManagerDialog(wxWindow* parent, Player& player) {
    PlaylistManagerDialog dialog(parent, player);
    dialog.ShowModal();
}

}  // namespace lirevo
