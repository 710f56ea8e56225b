#pragma once
// Starting and stopping the one recording of what is heard, as the R key and scheduled events do:
// the file's name and folder from [Recording], WAV when the chosen format cannot start, and what is
// said. UI thread.

namespace lirevo {

class Player;

// Says "Nothing to record" when nothing plays; afterwards player.recorder().recording() tells whether
// a file is being written.
void startRecording(Player& player);

// No leaves the end of the file (the encoder's last frames, the sync to the disk) to a thread of the
// recorder's, so the window never waits on a slow disk; at exit it is waited for.
enum class RecordingWait { No, Yes };
void stopRecording(Player& player, RecordingWait wait);

}  // namespace lirevo
