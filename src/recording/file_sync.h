#pragma once
// The end of a recording's descriptor.

namespace lirevo::recording {

// Syncs the file to the disk and closes it: 0, or the errno of whichever failed.
int syncAndClose(int fd);
// Closes without syncing (a file that was never written).
void closeFile(int fd);

}  // namespace lirevo::recording
