#pragma once
// The Save Effect Preset dialog. UI thread only.

#include <string>

class wxWindow;

namespace lirevo {

// Shows the dialog; returns the name entered on OK (UTF-8, as typed: the preset rules judge it), or
// "" on Cancel.
std::string runSavePresetDialog(wxWindow* parent);

}  // namespace lirevo
