#pragma once
// Translation of windows and menus that were built with their English source texts: each label is
// looked up with Translate() and replaced only when the translation differs, so a window whose texts
// have no translation is left untouched. UI thread only.

class wxMenu;
class wxMenuBar;
class wxWindow;

namespace lirevo {

// Every top-level menu title of the bar, then every menu below it (see translateMenu).
void translateMenuBar(wxMenuBar* menuBar);

// Every item of the menu and, recursively, of its submenus. The whole label is the key, access-key
// '&' and the tab-separated shortcut text included ("&Open...\tCtrl+O").
void translateMenu(wxMenu* menu);

// The labels of the window's children and of their children in turn (buttons, static texts, check
// boxes, boxes..., the controls on notebook pages) and the notebooks' tab texts, then the window's own
// title. Children whose text the program builds later (lists, computed labels) are
// translated by the code that fills them. Top-level windows owned by this one are not children here.
void translateDialog(wxWindow* window);

}  // namespace lirevo
