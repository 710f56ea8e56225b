#pragma once
// The Open URL dialog. UI thread only.

#include <string>

class wxWindow;

namespace lirevo {

// Shows the dialog, pre-filled (and selected) with prefill; returns the text entered on OK (at most
// 2047 characters), or "" on Cancel.
std::string runOpenUrlDialog(wxWindow* parent, const std::string& prefill);

}  // namespace lirevo
