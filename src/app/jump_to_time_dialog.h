#pragma once
// The Jump to Time dialog. UI thread only.

#include <optional>
#include <string>

class wxWindow;

namespace lirevo {

// Shows the dialog with `current` filled in and selected; the time entered on OK, in seconds, or
// nothing on Cancel or when the entry is not a time.
std::optional<double> runJumpToTimeDialog(wxWindow* parent, const std::string& current);

}  // namespace lirevo
