#pragma once
// A download's data on its way to its destination: written to a side file next to it, made durable,
// then renamed into place in one step, so a reader of the destination sees the old file (or none) or
// the whole new one, never a part. Used by one transfer on one thread.

#include <cstddef>
#include <string>

namespace lirevo::web {

class PartFile {
  public:
    // What commit does when a file already has the destination's name.
    enum class Publish {
        Replace,       // the new file takes its place
        KeepExisting,  // it stays; the new file takes the first free "name (2).ext" ... "name (99).ext"
    };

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
    // Renames the finished side file into place and flushes the folder. Replace: over the destination,
    // which is never removed first (a failed rename leaves it as it was). KeepExisting: nothing that
    // has a candidate name when the rename runs is ever replaced, even a file that appeared while
    // the data arrived; false when all the names are taken. The name used is publishedPath().
    bool commit(Publish how = Publish::Replace);
    // Closes and removes the side file.
    void discard();

    const std::string& path() const { return m_path; }
    // Where commit put the file; empty before a successful commit.
    const std::string& publishedPath() const { return m_published; }

  private:
    std::string m_destination;
    std::string m_path;
    std::string m_published;
    int m_fd = -1;
    bool m_exists = false;      // the side file is ours and still on disk
    std::size_t m_written = 0;  // bytes written to the file so far
    std::size_t m_started = 0;  // bytes whose write-out to disk has been started (a window boundary)
};

}  // namespace lirevo::web
