#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/text.h"
#include "web/part_file.h"

namespace lirevo::web {
namespace {

// Data is handed to the disk in windows of this size as it arrives, so the flush before the rename
// finds little left to write instead of the whole download.
constexpr std::size_t kFlushWindow = 4 * 1024 * 1024;  // bytes

// Candidates after the destination itself: "name (2).ext" to "name (99).ext".
constexpr int kLastNumber = 99;

// "folder/name (n).ext"; the extension is the file name's last dot on, unless that dot leads the name.
std::string numberedName(const std::string& path, int n) {
    const std::size_t nameStart = path.rfind('/') + 1;  // npos + 1 == 0
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart) dot = path.size();
    return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
}

enum class Placed { Done, Taken, Failed };

bool refusedAsUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

// Gives the file at `from` the name `to` unless something already has that name.
Placed placeWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Placed::Done;
    if (errno == EEXIST) return Placed::Taken;
    if (!refusedAsUnsupported(errno)) return Placed::Failed;
    // A file system without the flag (some network and FUSE ones): a hard link is just as exclusive.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return Placed::Done;
    }
    if (errno == EEXIST) return Placed::Taken;
    if (!refusedAsUnsupported(errno)) return Placed::Failed;
    // Neither (FAT-like file systems have no links): look, then rename. Something created in between
    // these two calls would be replaced; no other step is left on such a file system.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return Placed::Taken;
    if (errno != ENOENT) return Placed::Failed;
    return ::rename(from.c_str(), to.c_str()) == 0 ? Placed::Done : Placed::Failed;
}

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

bool PartFile::commit(Publish how) {
    if (m_fd >= 0 || !m_exists) return false;
    if (how == Publish::Replace) {
        if (::rename(m_path.c_str(), m_destination.c_str()) != 0) return false;
        m_published = m_destination;
    } else {
        for (int n = 1; m_published.empty(); ++n) {
            if (n > kLastNumber) return false;
            const std::string name = n == 1 ? m_destination : numberedName(m_destination, n);
            const Placed placed = placeWithoutReplacing(m_path, name);
            if (placed == Placed::Failed) return false;
            if (placed == Placed::Done) m_published = name;
        }
    }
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
