/*
 * Builds the Global Hotkeys page and keeps it in step with the hotkeys module's list. The check
 * box and each button first compute a hotkeys::Change from host.hotkeyList(). They hand it to
 * host.applyHotkeyChange, then update the list box themselves: Append on add, SetString on edit,
 * Delete on remove. That keeps list line N showing entry N. Every handler captures the host by
 * reference, so the host must outlive the page; the page keeps no state of its own.
 */
#include "app/global_hotkeys_page_wx.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/sizer.h>

#include "app/content_size_wx.h"
#include "app/hotkey_assign_dialog.h"
#include "app/window_glue_gtk.h"
#include "settings/localization.h"

namespace lirevo {
namespace {

enum { kHotkeyList = 540, kAddButton = 541, kEditButton = 542, kRemoveButton = 543, kEnableCheck = 544 };

wxString ui(const char* key) {
    return wxString::FromUTF8(Translate(key));
}

wxString lineOf(const hotkeys::Hotkey& entry) {
    return wxString::FromUTF8(hotkeys::hotkeyLine(entry));
}

// Moves the list's selection as the change asks. A change without a selection leaves it as it is,
// an index inside the list selects that line, and any other index clears the selection.
void select(wxListBox* list, const hotkeys::Change& change) {
    if (!change.selection) return;
    if (*change.selection >= 0 && *change.selection < static_cast<int>(list->GetCount())) {
        list->SetSelection(*change.selection);
    } else {
        list->SetSelection(wxNOT_FOUND);
    }
}

}  // namespace

void buildGlobalHotkeysPage(wxWindow* page, HotkeysPageHost& host) {
    auto* enable = new wxCheckBox(page, kEnableCheck, ui("Enable &global hotkeys"));
    auto* list = new wxListBox(page, kHotkeyList);
    sizeListForText(list, 44, 8);
    auto* add = new wxButton(page, kAddButton, ui("&Add..."));
    auto* edit = new wxButton(page, kEditButton, ui("&Edit..."));
    auto* remove = new wxButton(page, kRemoveButton, ui("&Remove"));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(add, 0, wxRIGHT, 6);
    buttons->Add(edit, 0, wxRIGHT, 6);
    buttons->Add(remove, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(enable, 0, wxALL, 8);
    sizer->Add(list, 1, wxLEFT | wxRIGHT | wxEXPAND, 8);
    sizer->Add(buttons, 0, wxALL, 8);
    page->SetSizer(sizer);

    setAccessibleName(list, Translate("Global Hotkeys"));
    focusListItself(list);

    // From here on, line N of the list is entry N of the hotkey list; Edit and Remove use the
    // selected line as that index. The first line starts selected when there is one.
    const hotkeys::HotkeyList& hotkeyList = host.hotkeyList();
    enable->SetValue(hotkeyList.enabled);
    for (const hotkeys::Hotkey& e : hotkeyList.entries) list->Append(lineOf(e));
    if (!hotkeyList.entries.empty()) list->SetSelection(0);

    enable->Bind(wxEVT_CHECKBOX, [&host, enable](wxCommandEvent&) {
        host.applyHotkeyChange(hotkeys::setEnabled(host.hotkeyList(), enable->GetValue()));
    });
    add->Bind(wxEVT_BUTTON, [&host, page, list](wxCommandEvent&) {
        const std::optional<hotkeys::Hotkey> chosen = runHotkeyAssignDialog(page, hotkeys::Hotkey{}, false);
        if (!chosen) return;
        const hotkeys::Change change =
            hotkeys::addHotkey(host.hotkeyList(), chosen->modifiers, chosen->key, chosen->action);
        host.applyHotkeyChange(change);
        // The new line is read from the last entry after the change has been applied, so it shows
        // the entry as the hotkey list now holds it.
        list->Append(lineOf(host.hotkeyList().entries.back()));
        select(list, change);
    });
    const auto editSelected = [&host, page, list] {
        const int line = list->GetSelection();
        hotkeys::HotkeyList& entries = host.hotkeyList();
        // The selection is checked against the entry count before it indexes the vector; no
        // selection or a line past the last entry does nothing.
        if (line == wxNOT_FOUND || line >= static_cast<int>(entries.entries.size())) return;
        const std::optional<hotkeys::Hotkey> chosen =
            runHotkeyAssignDialog(page, entries.entries[static_cast<std::size_t>(line)], true);
        if (!chosen) return;
        const hotkeys::Change change =
            hotkeys::editHotkey(entries, line, chosen->modifiers, chosen->key, chosen->action);
        host.applyHotkeyChange(change);
        list->SetString(static_cast<unsigned>(line), lineOf(entries.entries[static_cast<std::size_t>(line)]));
        select(list, change);
    };
    edit->Bind(wxEVT_BUTTON, [editSelected](wxCommandEvent&) { editSelected(); });
    list->Bind(wxEVT_LISTBOX_DCLICK, [editSelected](wxCommandEvent&) { editSelected(); });
    remove->Bind(wxEVT_BUTTON, [&host, list](wxCommandEvent&) {
        const int line = list->GetSelection();
        if (line == wxNOT_FOUND) return;
        const hotkeys::Change change = hotkeys::removeHotkey(host.hotkeyList(), line);
        // A change that saves nothing leaves both the host and the list box untouched, so lines
        // and entries stay paired.
        if (!change.save) return;
        host.applyHotkeyChange(change);
        list->Delete(static_cast<unsigned>(line));
        select(list, change);
    });
}

}  // namespace lirevo
