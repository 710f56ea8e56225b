#pragma once
// Decoding sources over FFmpeg: local files and http(s) URLs (ICY and HLS included).
// openFileSource()/openUrlSource() in decode_source.h choose between these and the MIDI and module
// sources; call these directly only to force FFmpeg.

#include <string>
#include <vector>

#include "audio/decode_source.h"

namespace lirevo::audio {

// Opens "file:" + path with only the file protocol allowed. Threads: any; the source then follows
// the DecodeSource rules.
// formatName (optional) receives the demuxer's name on success.
SourceResult openFfmpegFile(const std::string& path, std::string* formatName = nullptr);

// Opens an http:// or https:// URL (anything else: kErrIllParam). Blocks the caller for the connect
// and probe, at most about options.timeoutMs; decoding then runs on the source's own thread.
SourceResult openFfmpegUrl(const std::string& url, const UrlSourceOptions& options);

// The FFmpeg options a URL is opened with, as "key=value" lines: what the open really passes, so that
// tests can check the safe defaults.
std::vector<std::string> urlOpenOptions(const UrlSourceOptions& options);

// The tag kind FFmpeg's metadata of a container answers for ("ogg" -> Ogg, "wav" -> RiffInfo, ...);
// false when its metadata is not exposed as a key-value block.
bool metadataTagKind(const std::string& formatName, TagKind& kind);

// The ID3v2 block at the start of a local file (header included, footer when flagged), bounded by the
// file's real size and by kMaxId3v2Bytes; empty when there is none.
inline constexpr std::size_t kMaxId3v2Bytes = 16u << 20;
std::string readId3v2Block(const std::string& path);
// The last 128 bytes of the file when they start with "TAG"; empty otherwise.
std::string readId3v1Block(const std::string& path);

}  // namespace lirevo::audio
