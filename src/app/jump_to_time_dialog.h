#pragma once
// The Jump to Time dialog. UI thread only.

#include <optional>
#include <string>

class wxWindow;

namespace lirevo {

// Shows the dialog with `current` filled in and selected; the time entered on OK, in seconds, or
// nothing on Cancel. OK on an entry that is not a time (parseJumpTime) says "Invalid time" and keeps
// the dialog open.
std::optional<double> runJumpToTimeDialog(wxWindow* parent, const std::string& current);

}  // namespace lirevo
