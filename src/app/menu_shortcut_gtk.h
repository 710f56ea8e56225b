#pragma once
// Menu shortcuts GTK will not show. GTK refuses a bare arrow key as an accelerator, so "Seek Backward"
// would show and say no key at all; the key is shown beside the label the way GTK shows accelerators,
// and the screen reader reads it from there, without GTK binding it (our own key table acts on keys).

#include <string_view>

class wxMenuItem;

namespace lirevo {

// shortcut: the key as the menu shows it ("Left"). Does nothing for a key with modifiers or one GTK
// shows itself, and for a null item.
void showShortcutGtkWouldHide(wxMenuItem* item, std::string_view shortcut);

}  // namespace lirevo
