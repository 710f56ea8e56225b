#pragma once
// The Options dialog: thirteen pages of the settings record's preferences, laid out from the options
// model's rows. Opening fills them from the record; OK copies them back through the model's steps and
// saves; Cancel and Escape copy nothing (the buttons that act at once have acted). Ctrl+Tab and
// Ctrl+Page Down move to the next page from any control, with Shift or Page Up to the previous one.
//
// Thread: UI thread only; modal.

#include <vector>

#include "settings/options_model.h"

class wxWindow;

namespace lirevo {

struct AppSettings;
struct OptionsHooks;

// True when the dialog closed with OK. A save that failed has been reported in a box by then; the
// values stay in effect for this session.
bool runOptionsDialog(wxWindow* parent, AppSettings& settings, OptionsActions& actions,
                      const OptionsHooks& hooks);

// The layout audit: the dialog built as for opening but never shown, every page laid out, and each
// label, check box and button whose text needs more width than it was given.
std::vector<TruncatedControl> auditOptionsLayout(wxWindow* parent, AppSettings& settings,
                                                 OptionsActions& actions, const OptionsHooks& hooks);

}  // namespace lirevo
