#pragma once
// The tables of file extensions the player knows: what a folder scan picks up, what counts as video,
// which files are playlists, which types the program registers itself for, and the open dialog's
// filters. Extensions are lower case with their leading dot. Plain data, usable from any thread.

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace lirevo {

// Audio files a folder scan accepts (17).
extern const std::span<const std::string_view> kScanExtensions;
// Video files, accepted besides the scan list for files of a copied file list (17).
extern const std::span<const std::string_view> kVideoExtensions;
// Playlist files read through the playlist readers (3).
extern const std::span<const std::string_view> kPlaylistExtensions;
// The file types associated with the program, in registration order (49).
extern const std::span<const std::string_view> kRegistrationExtensions;

struct OpenFilter {
    std::string_view label;     // English; translated where shown
    std::string_view patterns;  // "*.mp3;*.wav;..." in lower case
};
// The open dialog's filters, the first selected by default (5).
extern const std::span<const OpenFilter> kOpenFilters;

// The extension of a path: from the last '.' of the whole text to its end, lower-cased (ASCII), with
// the dot; "" when there is no '.'.
std::string extensionOf(std::string_view path);

bool hasScanExtension(std::string_view path);
bool hasVideoExtension(std::string_view path);
bool hasPlaylistExtension(std::string_view path);
// Any extension of the scan, video or registration lists: the path is taken to be a media file.
bool hasMediaExtension(std::string_view path);

// A filter's patterns in the form a case-sensitive matcher needs (GTK's file chooser): each
// "*.ext" is followed by its upper-case twin, "*.mp3;*.MP3;...". "*.*" stays as it is.
std::string bothCasePatterns(std::string_view patterns);

// The open dialog's filters in the "label|patterns|label|patterns" form toolkit file dialogs take,
// labels passed through translate, patterns in both cases.
std::string openDialogWildcard(const std::function<std::string(std::string_view)>& translate);

}  // namespace lirevo
