#pragma once
// A download's data on its way to its destination: written to a side file next to it, made durable,
// then renamed over the destination in one step, so a reader of the destination sees the old file or
// the whole new one, never a part. Used by one transfer on one thread.

#include <cstddef>
#include <string>

namespace lirevo::web {

class PartFile {
  public:
    // The side file is destination + suffix (".part", ".new").
    PartFile(std::string destination, std::string suffix);
    ~PartFile();  // discards a side file that was not committed

    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Makes the destination's parent folder when missing (one level) and creates the side file anew:
    // a leftover one is removed first, then it is created exclusively and no symbolic link is followed.
    bool create();
    bool write(const char* data, std::size_t size);
    // Flushes the side file to disk and closes it; after this the file can be checked by path.
    bool finish();
    // Renames the finished side file over the destination and flushes the folder. The destination is
    // never removed first: a failed rename leaves it as it was.
    bool commit();
    // Closes and removes the side file.
    void discard();

    const std::string& path() const { return m_path; }

  private:
    std::string m_destination;
    std::string m_path;
    int m_fd = -1;
    bool m_exists = false;      // the side file is ours and still on disk
    std::size_t m_written = 0;  // bytes written to the file so far
    std::size_t m_started = 0;  // bytes whose write-out to disk has been started (a window boundary)
};

}  // namespace lirevo::web
