#pragma once
// Fetching a video's sound with yt-dlp: into the audio cache (what plays) and into the user's own
// folder (the window's Download). Blocking for the whole transfer; call on a worker, with a cancel
// flag the program raises when it closes.

#include <atomic>
#include <string>
#include <string_view>

#include "youtube/audio_cache.h"
#include "youtube/extractor.h"

namespace lirevo::youtube {

// A transfer may take long on a slow line; the cancel flag, not this, is what ends it at close.
inline constexpr std::chrono::minutes kDownloadDeadline{60};

// The audio formats asked for, best first: AAC in an MP4 box plays everywhere and keeps chapters.
inline constexpr std::string_view kAudioFormats = "bestaudio[ext=m4a]/bestaudio[acodec=aac]/140";

// webBase: "https://www.youtube.com". refresh: the background re-download that adds chapters (it
// never overwrites).
ExtractorCall cacheDownloadCall(const AudioCache& cache, std::string_view id, std::string_view webBase,
                                bool refresh);
ExtractorCall folderDownloadCall(std::string_view folder, std::string_view name, std::string_view webBase,
                                 std::string_view id);

// The cached audio of id, downloaded first when it is not there (the marker written with it); "" when
// the id is not one, no extractor is available, or the download failed.
std::string EnsureCachedAudio(const AudioCache& cache, std::string_view id, std::string_view webBase,
                              const std::atomic<bool>* cancel);

// The chapter-embedding re-download, for a cached file made without chapters: nothing when the
// marker or a refreshed file is there already. Its file is moved into place at the next play.
void RefreshChapters(const AudioCache& cache, std::string_view id, std::string_view webBase,
                     const std::atomic<bool>* cancel);

// The file a download into folder under name wrote: found only after a run that ended well (exit 0),
// so an older file of that name is not taken for a failed download's result.
std::string downloadedFile(const ExtractorRun& run, std::string_view folder, std::string_view name);

// A video's sound into folder, named after its title; the file's path, "" on failure.
std::string DownloadYouTubeAudio(std::string_view videoId, std::string_view title, const std::string& folder,
                                 std::string_view webBase, const std::atomic<bool>* cancel);

// Deletes "yt-*.*" files in a per-user temporary folder and then the folder when it is empty; how many.
int CleanTempLeftovers(const std::string& folder);

}  // namespace lirevo::youtube
