#pragma once
// The cache of online videos' audio: "yt-<id><ext>" files in one folder, played through the audio
// engine so tempo and effects apply. Only files named "yt-*.*" are the cache's: counting, clearing
// and the size limit touch nothing else. Any thread; a slow disk makes these slow, so the UI thread
// calls them through workers.

#include <cstdint>
#include <string>
#include <string_view>

namespace lirevo::youtube {

// Extensions yt-dlp may give the audio, in the order a lookup tries them.
inline constexpr std::string_view kCacheExtensions[] = {".m4a", ".mp4", ".aac", ".mp3", ".webm", ".opus"};
inline constexpr std::string_view kRefreshExtensions[] = {".m4a", ".mp4", ".aac", ".mp3"};

class AudioCache {
  public:
    // folder: "<cache folder>/YouTubeCache"; made when missing on every use.
    explicit AudioCache(std::string folder) : m_folder(std::move(folder)) {}
    const std::string& folder() const { return m_folder; }

    // The cached audio of an id (the first extension found), or "". Ids that could reach outside the
    // folder never match anything.
    std::string findCachedAudio(std::string_view id) const;
    // The file a chapter refresh left, or "".
    std::string findRefreshedAudio(std::string_view id) const;
    std::string markerPath(std::string_view id) const;
    bool hasMarker(std::string_view id) const;
    bool writeMarker(std::string_view id) const;
    // Moves a refreshed file into place (the old entry goes, under whatever extension it had) and
    // writes the marker. False when there was nothing to move or the rename failed.
    bool applyRefreshedAudio(std::string_view id) const;

    std::uint64_t size() const;  // bytes of the cache's files
    int clear() const;           // files deleted
    // Deletes the oldest files (by last write) until the cache is at most megabytes; how many went.
    int enforceLimit(std::int64_t megabytes) const;

    // yt-dlp's output template for an id: "<folder>/yt-<id>.%(ext)s" ("...refresh.%(ext)s").
    std::string outputTemplate(std::string_view id, bool refresh) const;

  private:
    std::string path(std::string_view id, std::string_view suffix) const;
    std::string m_folder;
};

}  // namespace lirevo::youtube
