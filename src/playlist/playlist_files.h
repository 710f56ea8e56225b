#pragma once
// Playlist files: reading M3U/M3U8 and PLS into playlist items, writing M3U, and the station lists the
// radio favourites import and export (M3U with titles, or PLS).
//
// Reading never fails loudly: an unreadable file gives no entries, an undecodable line is skipped.
// Writing goes through a temporary file and a rename, so a failed save keeps the old file and says so.
// No shared state: callable from any thread (the UI thread reads and writes for the user's commands).

#include <string>
#include <string_view>
#include <vector>

namespace lirevo {

// Files above this size are not read as playlists (a 100,000-entry list is about 10 MB).
inline constexpr std::size_t kMaxPlaylistFileBytes = 256u << 20;
// PLS files: "File1" .. "File1000".
inline constexpr int kMaxPlsEntries = 1000;
// Station titles read from a PLS, in characters.
inline constexpr std::size_t kMaxStationTitleChars = 511;

// ".m3u", ".m3u8" or ".pls", by the text from the last '.', ignoring ASCII case.
bool isPlaylistFile(std::string_view path);

// The non-empty lines of an M3U body: a body starting with a UTF-16 byte-order mark (little or big
// endian) is decoded to UTF-8 first; a UTF-8 byte-order mark at the start is skipped; lines end at
// CR or LF and are read whole whatever their length; leading blanks and tabs and trailing blanks
// and tabs are dropped; a line that is valid UTF-8 is kept as it is, any other line is read as
// Windows-1252, so files mixing both kinds of line read correctly. A NUL ends its line.
std::vector<std::string> m3uLines(std::string_view bytes);

// One entry of a local playlist made into an item. baseFolder is the playlist's folder with its
// trailing '/'. http, https and ftp URLs (any case) stay as they are; a file:// URI becomes its path
// ("" when malformed); an absolute path ("/...", or a drive-letter form "X:...") stays; anything else
// has '\' turned into '/' and is appended to baseFolder.
std::string resolvePlaylistEntry(std::string_view entry, std::string_view baseFolder);

// The entries of a local playlist in file order, each resolved as above. ".pls" (any case) is read as
// PLS ("File1".. until the first missing or empty key), anything else as M3U (every line not starting
// with '#'); a path without '.' gives nothing. An entry that names an existing folder is replaced by
// the folder's audio files (scanFolderSorted); an entry whose extension is a known media type is
// taken as a file without asking the file system, so large lists read quickly.
std::vector<std::string> readPlaylistFile(const std::string& path);

// The M3U body we write: UTF-8 BOM, "#EXTM3U", then one item per line, CR LF after each. An item
// that could not survive a read back as it is (control characters, leading or trailing blanks) is
// written as a file:// URI (local paths) or with those bytes percent-encoded (URLs).
std::string m3uText(const std::vector<std::string>& items);

// Writes m3uText(items) to path atomically. False (err says why) when anything failed; the old file
// is then untouched.
bool writeM3uFile(const std::string& path, const std::vector<std::string>& items, std::string* err = nullptr);

struct Station {
    std::string name;
    std::string url;
    bool operator==(const Station&) const = default;
};

// A station list: ".pls" by "File%d"/"Title%d" (only http and https entries; the URL names a station
// without a title); any other file as M3U, "#EXTINF:" lines giving the title of the next URL line.
std::vector<Station> importStationList(const std::string& path);

// The station list file: BOM, "#EXTM3U", then "#EXTINF:-1,<name>" and "<url>" per station, CR LF
// after each line. Control characters in names and URLs are written as blanks, so a name can never
// start a line of its own.
std::string stationListText(const std::vector<Station>& stations);
bool exportStationList(const std::string& path, const std::vector<Station>& stations,
                       std::string* err = nullptr);

}  // namespace lirevo
