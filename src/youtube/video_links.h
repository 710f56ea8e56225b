#pragma once
// Online video addresses and names: what a pasted address points at, the watch address of an id, and
// the file name a video title gives. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace lirevo::youtube {

inline constexpr std::string_view kDefaultWebHost = "www.youtube.com";
inline constexpr std::string_view kShortLinkHost = "youtu.be";

struct VideoLink {
    std::string id;
    bool isPlaylist = false;
    bool isChannel = false;
    bool operator==(const VideoLink&) const = default;
};

// A video, playlist or channel id as the service writes them. Ids become parts of file names and
// arguments, so nothing else is ever taken for one ("..", "/", "%").
bool isAcceptableId(std::string_view id);

// What a pasted address points at: a playlist ("list="), a channel ("/channel/", "/@"), a video
// ("v=", the short-link host). nullopt when there is no id, or the id is not acceptable: the text is
// then searched for instead.
std::optional<VideoLink> ParseYouTubeUrl(std::string_view text);

// base: "https://www.youtube.com" (the [YouTube] WebHost setting made a base).
std::string WatchUrl(std::string_view base, std::string_view id);

// A title as a file name: '"' '*' '/' ':' '<' '>' '?' '\' '|' become spaces, control characters go,
// blanks are trimmed, at most 150 characters and 200 bytes (never inside a character); "video" when
// nothing is left.
std::string SanitizeVideoFileName(std::string_view title);

// A name as it goes into yt-dlp's output template, where '%' starts a field: "%" written "%%".
std::string outputTemplateName(std::string_view name);

}  // namespace lirevo::youtube
