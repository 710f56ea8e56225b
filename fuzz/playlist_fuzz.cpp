// Playlist files and pasted lists: the input is written as an M3U and as a PLS file and read the ways
// the player reads them (Open, Add, the radio import), and taken as a copied uri-list and as copied
// text. Folder entries are expanded from fake_directory_listing.cpp's tree, never the real disk.
//
// The readers promise well-formed UTF-8 lines without blanks at either end; an M3U read back after
// we write it (m3uText) gives the same local paths.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/atomic_file.h"
#include "common/text.h"
#include "fuzz_check.h"
#include "playlist/file_uri.h"
#include "playlist/media_loading.h"
#include "playlist/playlist_files.h"

using namespace lirevo;
using lirevo::fuzz::fuzzCheck;

namespace {

// A private folder for the playlist files, removed at exit. In memory where there is a tmpfs: ext4
// flushes a file rewritten after a truncate on close, which costs more than the parsing.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "lirevo-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        m_path = pattern;
        // One write per input serves both readers: the PLS name is a link to the M3U file.
        std::filesystem::create_symlink("list.m3u", file("list.pls"), ec);
        if (ec) std::abort();
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string file(std::string_view name) const { return m_path + "/" + std::string(name); }

  private:
    std::string m_path;
};

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFolder scratch;
    const std::string_view bytes = fuzz::bytesOf(data, size);

    for (const std::string& line : m3uLines(bytes)) {
        fuzzCheck(!line.empty() && isValidUtf8(line), "an M3U line is non-empty, well-formed UTF-8");
        fuzzCheck(!isBlank(line.front()) && !isBlank(line.back()), "an M3U line is trimmed");
        fuzzCheck(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
                  "an M3U line holds no line break or NUL");
    }

    const std::string m3u = scratch.file("list.m3u");
    writeFile(m3u, bytes);
    const std::vector<std::string> items = readPlaylistFile(m3u);
    // Local paths that are text must survive our own save. (A URL may come back with bytes
    // percent-encoded, which names the same resource; a path decoded from a file URI may be any bytes.)
    std::vector<std::string> textItems;
    for (const std::string& item : items) {
        if (item.starts_with('/') && isValidUtf8(item)) textItems.push_back(item);
    }
    const std::string again = scratch.file("again.m3u");
    writeFile(again, m3uText(textItems));
    fuzzCheck(readPlaylistFile(again) == textItems, "an M3U we write reads back as the same paths");

    for (const Station& s : importStationList(m3u)) {
        fuzzCheck(startsWithIgnoreAsciiCase(s.url, "http"), "a station URL is http or https");
        fuzzCheck(isValidUtf8(s.name), "a station name is well-formed UTF-8");
    }

    const std::string pls = scratch.file("list.pls");
    (void)readPlaylistFile(pls);
    for (const Station& s : importStationList(pls)) {
        fuzzCheck(!s.name.empty() && isValidUtf8(s.name), "a station name is non-empty, well-formed UTF-8");
    }

    const std::vector<std::string> uris = parseUriList(bytes);
    (void)itemsFromFileList(uris);
    (void)itemsFromText(bytes);
    return 0;
}
