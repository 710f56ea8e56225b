/*
 * Shows the stored scheduled events as a single-selection list of their list texts, with Add, Edit
 * and Close buttons and keys to toggle and remove. Every change goes to the Store first, then
 * fill() reloads m_events and the lines together, so m_events matches the list line for line. Each
 * change is announced through speak(). Add and Edit open runScheduleEventDialog modally over this
 * dialog and pass on the playlist item given at open.
 */
#include "app/scheduler_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <vector>

#include "app/content_size_wx.h"
#include "app/schedule_event_dialog.h"
#include "app/speech_queue.h"
#include "app/window_glue_gtk.h"
#include "settings/localization.h"
#include "store/store.h"

namespace lirevo {
namespace {

// Our own ids stay out of wx's stock range (4999-5999).
enum { kDialogId = 870, kEventList = 871, kAddButton = 872, kEditButton = 873 };

constexpr const char* kTitle = "Scheduler";

wxString ui(const char* key) {
    return wxString::FromUTF8(Translate(key));
}

class SchedulerDialog : public wxDialog {
  public:
    SchedulerDialog(wxWindow* parent, Store& store, const std::optional<std::string>& currentItem)
        : wxDialog(parent, kDialogId, ui(kTitle), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          m_store(store),
          m_currentItem(currentItem) {
        const std::string hint =
            Translate("Scheduled events (Enter = toggle, Delete = remove, Escape = close):");
        // The same hint is shown as text and passed to presentAsDialog below.
        wxStaticText* hintText = newInfoText(this, hint);
        m_list = new wxListBox(this, kEventList, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
        sizeListForText(m_list, 60, 10);
        auto* add = new wxButton(this, kAddButton, ui("&Add..."));
        auto* edit = new wxButton(this, kEditButton, ui("&Edit..."));
        auto* close = new wxButton(this, wxID_CANCEL, ui("Close"));
        SetEscapeId(wxID_CANCEL);

        // The list takes whatever the dialog grows by; Add and Edit at the lower left, Close at the right.
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->Add(add, 0, wxRIGHT, 6);
        buttons->Add(edit, 0);
        buttons->AddStretchSpacer(1);
        buttons->Add(close, 0);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(hintText, 0, wxALL, 7);
        sizer->Add(m_list, 1, wxLEFT | wxRIGHT | wxEXPAND, 7);
        sizer->Add(buttons, 0, wxALL | wxEXPAND, 7);
        SetSizer(sizer);
        fitToContent(this);

        setAccessibleName(m_list, Translate(kTitle));
        focusListItself(m_list);
        // Static texts are not read when a dialog opens: the keys are told through its description.
        presentAsDialog(this, hint);

        add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { addEvent(); });
        edit->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { editSelected(); });
        m_list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { toggleSelected(); });
        // The list claims Enter, Delete and Escape before the dialog's own keyboard handling sees them.
        Bind(wxEVT_CHAR_HOOK, &SchedulerDialog::onCharHook, this);

        // The first event is selected when the dialog opens.
        fill(0);
        m_list->SetFocus();
    }

  private:
    // Reloads the events and selects line `select` (the last one when it is past the end).
    void fill(int select) {
        m_events = m_store.listScheduledEvents();
        wxArrayString lines;
        for (const ScheduledEvent& e : m_events) lines.Add(wxString::FromUTF8(e.listText));
        m_list->Set(lines);
        const int count = static_cast<int>(m_events.size());
        if (count > 0) m_list->SetSelection(std::clamp(select, 0, count - 1));
    }

    int selectedIndex() const {
        const int line = m_list->GetSelection();
        // The list reports -1 with no selection; anything outside m_events is treated the same
        // way.
        return line >= 0 && line < static_cast<int>(m_events.size()) ? line : -1;
    }

    void addEvent() {
        const std::optional<std::int64_t> id = runScheduleEventDialog(this, m_store, nullptr, m_currentItem);
        if (id) {
            // fill(0) first, so the list holds the new event before its line is searched for by
            // id.
            fill(0);
            // The new event's line, wherever its time put it.
            for (std::size_t i = 0; i < m_events.size(); ++i) {
                if (m_events[i].id == *id) m_list->SetSelection(static_cast<int>(i));
            }
            speak(Translate("Schedule added"), true);
        }
        m_list->SetFocus();
    }

    void editSelected() {
        const int line = selectedIndex();
        if (line < 0) {
            speak(Translate("No schedule selected"), true);
            return;
        }
        // fill(line) afterwards keeps the cursor on the same line number, not on this event, which
        // may have moved if its time changed.
        const ScheduledEvent event = m_events[static_cast<std::size_t>(line)];
        if (runScheduleEventDialog(this, m_store, &event, m_currentItem)) {
            fill(line);
            speak(Translate("Schedule updated"), true);
        }
        m_list->SetFocus();
    }

    void toggleSelected() {
        const int line = selectedIndex();
        if (line < 0) return;
        const ScheduledEvent& event = m_events[static_cast<std::size_t>(line)];
        const bool enable = !event.enabled;
        // A store failure leaves the list unchanged and says nothing.
        if (!m_store.setEventEnabled(event.id, enable)) return;
        speak(Translate(enable ? "Enabled" : "Disabled"), true);
        // fill runs last because `event` refers into m_events, which fill replaces.
        fill(line);
    }

    void removeSelected() {
        const int line = selectedIndex();
        if (line < 0) return;
        if (!m_store.deleteScheduledEvent(m_events[static_cast<std::size_t>(line)].id)) return;
        speak(Translate("Schedule removed"), true);
        // The same line index now holds the next event, or fill clamps it to the new last line.
        fill(line);
    }

    void onCharHook(wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        // Escape closes the dialog from any control.
        if (key == WXK_ESCAPE) {
            EndModal(wxID_CANCEL);
            return;
        }
        // Enter and Delete are claimed only while the list has focus and no modifier is held.
        // Every other key is skipped on, so Enter on a button still reaches that button.
        if (FindFocus() == m_list && !event.HasAnyModifiers()) {
            if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
                toggleSelected();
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
    std::optional<std::string> m_currentItem;
    wxListBox* m_list = nullptr;
    std::vector<ScheduledEvent> m_events;  // line by line
};

}  // namespace

void runSchedulerDialog(wxWindow* parent, Store& store, const std::optional<std::string>& currentItem) {
    SchedulerDialog dialog(parent, store, currentItem);
    dialog.ShowModal();
}

}  // namespace lirevo
