#pragma once
// What the Options dialog asks of features that other modules carry. The window owns one set; a module
// fills the entries it carries when it is made, the Options module calls them while its dialog is
// open. An empty entry means the feature is not in this program: its control does nothing.
//
// Thread: UI thread only.

#include <functional>

class wxWindow;

namespace lirevo {

struct OptionsHooks {
    // "Clear cache now": the same confirmation as the Help menu's, its boxes owned by `owner` while
    // that window exists.
    std::function<void(wxWindow* owner)> clearVideoCache;
    // Fills the empty Global Hotkeys page (the builder gives it its sizer); its controls act at once.
    std::function<void(wxWindow* page)> buildHotkeysPage;
    // "Register file types" changed on OK: register the associations (true) or remove them (false).
    std::function<void(bool on)> setFileTypesRegistered;
    // The window's own: the menu bar built again from the command rows in the active language (a
    // translation alone cannot go back from French to English).
    std::function<void()> rebuildMenuBar;
};

}  // namespace lirevo
