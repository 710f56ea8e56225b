#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/text.h"
#include "web/part_file.h"

namespace lirevo::web {
namespace {

// Data is handed to the disk in windows of this size as it arrives, so the flush before the rename
// finds little left to write instead of the whole download.
constexpr std::size_t kFlushWindow = 4 * 1024 * 1024;  // bytes

}  // namespace

PartFile::PartFile(std::string destination, std::string suffix)
    : m_destination(std::move(destination)), m_path(m_destination + suffix) {}

PartFile::~PartFile() {
    discard();
}

bool PartFile::create() {
    if (m_destination.empty() || m_destination.back() == '/') return false;
    const std::string folder = folderOf(m_destination);
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    // A side file left by an earlier run that died; unlink removes a link itself, never its target.
    ::unlink(m_path.c_str());
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (m_fd < 0) return false;
    m_exists = true;
    return true;
}

bool PartFile::write(const char* data, std::size_t size) {
    if (m_fd < 0) return false;
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        m_written += static_cast<std::size_t>(n);
    }
#ifdef SYNC_FILE_RANGE_WRITE
    // Starts the write-out of each full window and returns at once (the kernel's own limits pace a
    // writer the disk cannot keep up with; waiting here for earlier windows measured slower).
    // Durability still comes from the fsync in finish().
    if (m_written - m_started >= kFlushWindow) {
        const std::size_t end = m_written - m_written % kFlushWindow;
        ::sync_file_range(m_fd, static_cast<off_t>(m_started), static_cast<off_t>(end - m_started),
                          SYNC_FILE_RANGE_WRITE);
        m_started = end;
    }
#endif
    return true;
}

bool PartFile::finish() {
    if (m_fd < 0) return false;
    const bool synced = ::fsync(m_fd) == 0;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    return synced && closed;
}

bool PartFile::commit() {
    if (m_fd >= 0 || !m_exists) return false;
    if (::rename(m_path.c_str(), m_destination.c_str()) != 0) return false;
    m_exists = false;
    const int dirFd = ::open(folderOf(m_destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

void PartFile::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_exists) {
        ::unlink(m_path.c_str());
        m_exists = false;
    }
}

}  // namespace lirevo::web
