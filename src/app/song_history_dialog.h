#pragma once
// The Song History dialog: the titles stations announced while they played, newest first, each with
// the local time it was kept. Copy (or Ctrl+C in the list) puts the selected title on the clipboard;
// Clear empties the history once the user says yes. UI thread only; modal.

class wxWindow;

namespace lirevo {

class Store;

void runSongHistoryDialog(wxWindow* parent, Store& store);

}  // namespace lirevo
