#pragma once
// The dialog that assigns a key combination and an action to a global hotkey. UI thread only.

#include <optional>

#include "hotkeys/global_hotkeys.h"

class wxWindow;

namespace lirevo {

// Shows the dialog filled from `entry` (key 0: nothing captured yet), titled for adding or editing.
// The combination and action chosen on OK (the entry's id unchanged), nothing on Cancel. OK refuses an
// empty combination and one without a modifier that holds (hotkeys::checkEntry) with a warning and
// keeps the dialog open.
std::optional<hotkeys::Hotkey> runHotkeyAssignDialog(wxWindow* parent, const hotkeys::Hotkey& entry,
                                                     bool edit);

}  // namespace lirevo
