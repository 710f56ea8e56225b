/*
 * Wraps an FfmpegStream opened on a local file as a DecodeSource, and reads the raw tag blocks
 * FFmpeg does not hand over. openFfmpegFile accepts only a regular file, opens it with only the
 * file protocol allowed and turns open failures into layer error codes. The source serves read()
 * from one decoded chunk at a time, keeps its own frame count for position(), and drops that chunk
 * on a seek. Tags come from three places: ID3v1 and ID3v2 bytes read straight from the file,
 * FFmpeg's chapters, and FFmpeg's metadata dictionary for the single tag kind the demuxer name
 * maps to.
 */
#include "audio/ffmpeg_source.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "audio/audio_layer.h"
#include "audio/ffmpeg_stream.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace lirevo::audio {

namespace {

struct FormatTagKind {
    const char* name;  // a demuxer name, or the first name of a comma-separated list
    TagKind kind;
};

// Which tag block a demuxer's metadata dictionary stands for, by the demuxer's name.
constexpr FormatTagKind kFormatTagKinds[] = {
    {"ogg", TagKind::Ogg}, {"flac", TagKind::Ogg},  {"opus", TagKind::Ogg},     {"matroska", TagKind::Ogg},
    {"ape", TagKind::Ape}, {"wv", TagKind::Ape},    {"mpc", TagKind::Ape},      {"mpc8", TagKind::Ape},
    {"tak", TagKind::Ape}, {"mov", TagKind::Mp4},   {"mp4", TagKind::Mp4},      {"m4a", TagKind::Mp4},
    {"asf", TagKind::Wma}, {"asf_o", TagKind::Wma}, {"wav", TagKind::RiffInfo}, {"w64", TagKind::RiffInfo},
};

// An unreadable size counts as 0: readId3v1Block then finds nothing, and readId3v2Block's bound
// drops to 0, giving an empty block.
std::uint64_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

// Returns fewer bytes than asked when the file ends early, since the string is cut to gcount, and
// an empty string when the file cannot be opened.
std::string readBytes(const std::string& path, std::uint64_t offset, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(static_cast<std::streamoff>(offset));
    std::string data(count, '\0');
    in.read(data.data(), static_cast<std::streamsize>(count));
    data.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return data;
}

// Size of the ID3v2 block the first bytes announce (header and footer included), 0 when none.
std::uint64_t id3v2Size(const std::string& head) {
    // The size is four 7-bit bytes at offsets 6 to 9, plus the 10-byte header, plus a 10-byte
    // footer when bit 0x10 of byte 5 is set. Size bytes 00 00 02 01 give (2 << 7) | 1 = 257, so
    // 267, or 277 with the footer. A 0xFF in byte 3 or 4 is refused.
    if (head.size() < 10 || head.compare(0, 3, "ID3") != 0) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(head.data());
    if (b[3] == 0xFF || b[4] == 0xFF) return 0;
    std::uint64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (b[i] & 0x80) return 0;  // not a syncsafe size: not a tag
        size = (size << 7) | b[i];
    }
    return 10 + size + ((b[5] & 0x10) ? 10 : 0);
}

// A Xing or VBRI header in the first MPEG audio frame marks a variable-bitrate MP3 ("Info" is the
// same header written by encoders for constant bitrate).
bool mp3HasVbrHeader(const std::string& path) {
    // Scans only the first 64 KiB after any ID3v2 block. It stops at the first byte pair that
    // looks like an MPEG frame sync (0xFF, then the top three bits set) and searches only the 40
    // bytes after its 4-byte header, so finding no marker there gives false even if a later frame
    // has one.
    std::uint64_t start = id3v2Size(readBytes(path, 0, 10));
    const std::string data = readBytes(path, start, 64 * 1024);
    for (std::size_t i = 0; i + 4 < data.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(data[i]);
        const auto b1 = static_cast<unsigned char>(data[i + 1]);
        if (b0 != 0xFF || (b1 & 0xE0) != 0xE0) continue;
        const std::string window = data.substr(i + 4, 40);
        return window.find("Xing") != std::string::npos || window.find("VBRI") != std::string::npos;
    }
    return false;
}

// A local file through FFmpeg. Threads: one at a time, as DecodeSource says.
class FfmpegFileSource final : public DecodeSource {
  public:
    // m_info is copied from m_stream->info(), which works because m_stream is declared before
    // m_info and so is already set when m_info is initialized.
    FfmpegFileSource(std::unique_ptr<FfmpegStream> stream, std::string path)
        : m_stream(std::move(stream)), m_path(std::move(path)), m_info(m_stream->info()) {
        if (m_stream->formatName() == "mp3" && mp3HasVbrHeader(m_path)) m_info.variableBitrate = true;
        m_hasMetaKind = metadataTagKind(m_stream->formatName(), m_metaKind);
    }

    const SourceInfo& info() const override { return m_info; }

    // Copies from the pending chunk and decodes another whenever it runs dry. For example, with
    // 300 frames left and 1024 asked, it copies 300, decodes a 1152-frame chunk and takes 724 of
    // it. A decodeNext of 0 ends the loop, so a short count means the stream has ended.
    std::size_t read(float* out, std::size_t frames) override {
        const auto channels = static_cast<std::size_t>(m_info.channels);
        std::size_t done = 0;
        while (done < frames) {
            if (m_pendingPos >= m_pending.size()) {
                m_pendingPos = 0;
                if (m_stream->decodeNext(m_pending) == 0) {
                    m_pending.clear();
                    break;
                }
            }
            // Pending chunks always hold whole frames, so this division loses nothing.
            const std::size_t take = std::min(frames - done, (m_pending.size() - m_pendingPos) / channels);
            std::copy_n(m_pending.data() + m_pendingPos, take * channels, out + done * channels);
            m_pendingPos += take * channels;
            done += take;
        }
        // Counts frames handed out, not frames decoded, so frames still waiting in the chunk do
        // not move position().
        m_position += static_cast<std::int64_t>(done);
        return done;
    }

    // Refuses NaN, negative times and times more than 1 ms past a known length; an unknown length
    // of -1 skips that check. The target is rounded to the nearest frame, so 1.5 s at 44100 Hz is
    // frame 66150. After the stream seeks, the leftover chunk is dropped so the next read starts
    // at the target.
    bool seek(double seconds) override {
        if (!std::isfinite(seconds) || seconds < 0) return false;
        if (m_info.lengthSeconds >= 0 && seconds > m_info.lengthSeconds + 0.001) return false;
        const auto frame = static_cast<std::int64_t>(std::llround(seconds * m_info.sampleRate));
        if (!m_stream->seekToFrame(frame)) return false;
        m_pending.clear();
        m_pendingPos = 0;
        m_position = frame;
        return true;
    }

    double position() const override { return static_cast<double>(m_position) / m_info.sampleRate; }

    std::vector<std::string> tags(TagKind kind) const override {
        switch (kind) {
            case TagKind::Id3v1: {
                // Both ID3 blocks are read from the file again on every call; nothing is cached.
                const std::string block = readId3v1Block(m_path);
                return block.empty() ? std::vector<std::string>{} : std::vector<std::string>{block};
            }
            case TagKind::Id3v2: {
                std::string block = readId3v2Block(m_path);
                return block.empty() ? std::vector<std::string>{}
                                     : std::vector<std::string>{std::move(block)};
            }
            case TagKind::Chapters:
                return m_stream->chapters();
            default:
                // Other kinds answer only when they match the demuxer's kind: a "wav" file answers
                // RiffInfo with FFmpeg's key=value lines and gives nothing for Ogg.
                if (m_hasMetaKind && kind == m_metaKind) return m_stream->metadata();
                return {};
        }
    }

  private:
    std::unique_ptr<FfmpegStream> m_stream;
    std::string m_path;
    SourceInfo m_info;
    // Meaningful only while m_hasMetaKind is true.
    TagKind m_metaKind = TagKind::Ogg;
    bool m_hasMetaKind = false;
    std::vector<float> m_pending;  // decoded frames not yet read
    std::size_t m_pendingPos = 0;  // in samples
    std::int64_t m_position = 0;   // frames
};

}  // namespace

// Only the part before the first comma is matched, so a list such as "mov,mp4,m4a" maps through
// "mov" to Mp4. On false, kind is left untouched.
bool metadataTagKind(const std::string& formatName, TagKind& kind) {
    const std::string first = formatName.substr(0, formatName.find(','));
    for (const auto& entry : kFormatTagKinds) {
        if (first == entry.name) {
            kind = entry.kind;
            return true;
        }
    }
    return false;
}

std::string readId3v2Block(const std::string& path) {
    const std::uint64_t size = id3v2Size(readBytes(path, 0, 10));
    if (size == 0) return {};
    // Takes the smallest of the announced size, the file size and kMaxId3v2Bytes: a header
    // announcing 20 MiB in a 30 MiB file reads 16 MiB.
    const std::uint64_t bounded = std::min<std::uint64_t>({size, fileSize(path), kMaxId3v2Bytes});
    return readBytes(path, 0, static_cast<std::size_t>(bounded));
}

std::string readId3v1Block(const std::string& path) {
    const std::uint64_t size = fileSize(path);
    if (size < 128) return {};
    std::string block = readBytes(path, size - 128, 128);
    // A file of exactly 128 bytes can qualify; a short read also returns empty.
    if (block.size() != 128 || block.compare(0, 3, "TAG") != 0) return {};
    return block;
}

SourceResult openFfmpegFile(const std::string& path, std::string* formatName) {
    SourceResult result;
    // Only regular files: a FIFO or a device would block or never end.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        result.error = kErrFileOpen;
        return result;
    }
    AVDictionary* options = nullptr;
    // With only "file" allowed and the "file:" prefix, FFmpeg cannot take a path that looks like a
    // URL for another protocol.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    auto stream = std::make_unique<FfmpegStream>();
    const int error = stream->open("file:" + path, &options, nullptr);
    if (error != 0) {
        // open() returns -1 only when avformat_open_input failed, and the saved AVERROR is mapped;
        // any other nonzero value is already a layer code.
        result.error = error == -1 ? mapFileOpenError(stream->lastAvError()) : error;
        return result;
    }
    // Written only on success; on failure formatName keeps whatever it held.
    if (formatName) *formatName = stream->formatName();
    result.source = std::make_unique<FfmpegFileSource>(std::move(stream), path);
    return result;
}

}  // namespace lirevo::audio
