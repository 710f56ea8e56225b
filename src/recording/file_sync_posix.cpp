/*
 * Ends a recording's descriptor: fsync then close, reporting the first errno; closeFile alone
 * skips the sync.
 */
#include <unistd.h>

#include <cerrno>

#include "recording/file_sync.h"

namespace lirevo::recording {

int syncAndClose(int fd) {
    if (fd < 0) return 0;
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    const int closed = ::close(fd) == 0 ? 0 : errno;
    return synced != 0 ? synced : closed;
}

void closeFile(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace lirevo::recording
