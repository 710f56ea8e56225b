#pragma once
// The Global Hotkeys page of the Options dialog: the Enable check box, the list of hotkeys and the Add,
// Edit and Remove buttons, acting at once (not when the Options dialog is confirmed). UI thread only.

#include "hotkeys/global_hotkeys.h"

class wxWindow;

namespace lirevo {

// What the page changes through: the hotkeys module's list, and the grabs and the settings file that
// follow each change. It outlives every page built on it.
class HotkeysPageHost {
  public:
    virtual ~HotkeysPageHost() = default;
    virtual hotkeys::HotkeyList& hotkeyList() = 0;
    virtual void applyHotkeyChange(const hotkeys::Change& change) = 0;
};

// Fills the empty `page` with the controls and gives it its sizer.
void buildGlobalHotkeysPage(wxWindow* page, HotkeysPageHost& host);

}  // namespace lirevo
