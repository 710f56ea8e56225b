#pragma once
// The Tag window: one tag value in a read-only text box, selected, so it can be reviewed or copied.
// UI thread only.

#include <string>

class wxWindow;

namespace lirevo {

// caption is the field's name and is shown as it is (not translated).
void runTagDialog(wxWindow* parent, const std::string& caption, const std::string& text);

}  // namespace lirevo
