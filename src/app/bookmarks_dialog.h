#pragma once
// The Bookmarks dialog: the stored bookmarks of the current file or of every file; Enter jumps,
// Delete removes, Escape closes. A thin layer over BookmarksModel. UI thread only; modal.

#include <optional>
#include <string>

#include "store/store.h"

class wxWindow;

namespace lirevo {

// currentFile: the playlist's current item, "" when there is none. Returns the bookmark to jump to
// (Enter or a double click), nothing when the dialog was closed otherwise.
std::optional<Bookmark> runBookmarksDialog(wxWindow* parent, Store& store, const std::string& currentFile);

}  // namespace lirevo
