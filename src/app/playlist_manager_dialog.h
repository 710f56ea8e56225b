#pragma once
// The Playlist Manager: the playlist as numbered lines, where the user plays a line (Enter, double
// click), removes the selected lines (Delete), pastes media after the caret (Ctrl+V), moves the
// selected lines (Alt+Up/Down), finds a line by typing the start of its name, and saves the list as
// M3U. It edits the player's playlist in place and follows the current item while it is open.
// UI thread only; modal.

class wxWindow;

namespace lirevo {

class Player;

void runPlaylistManagerDialog(wxWindow* parent, Player& player);

}  // namespace lirevo
