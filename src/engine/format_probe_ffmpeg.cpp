// What this build can decode, asked of FFmpeg (decoders and demuxers) and of the disk (a SoundFont for
// MIDI).

#include <filesystem>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "audio/midi_source.h"
#include "engine/format_support.h"

namespace lirevo {

namespace {

// A format counts when FFmpeg has a decoder for its codec and a demuxer for its container; MIDI (no
// decoder named) when a SoundFont is on disk.
struct KnownFormat {
    const char* name;
    const char* decoder;
    const char* demuxer;
};

constexpr KnownFormat kFormats[] = {
    {"FLAC", "flac", "flac"},
    {"Opus", "opus", "ogg"},
    {"Windows Media Audio", "wmav2", "asf"},
    {"WavPack", "wavpack", "wv"},
    {"Monkey's Audio (APE)", "ape", "ape"},
    {"Apple Lossless (ALAC)", "alac", "mov"},
    {"MIDI", nullptr, nullptr},
    {"DSD", "dsd_lsbf", "dsf"},
    {"HLS streams", "aac", "hls"},
    {"AAC / M4A", "aac", "mov"},
};

bool isRegularFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool soundFontPresent(const std::string& configured) {
    if (!configured.empty() && isRegularFile(configured)) return true;
    for (const char* path : audio::kDefaultSoundFonts) {
        if (isRegularFile(path)) return true;
    }
    return false;
}

}  // namespace

std::vector<FormatProbe> probeFormats(const std::string& configuredSoundFont) {
    std::vector<FormatProbe> formats;
    for (const KnownFormat& f : kFormats) {
        const bool ok = f.decoder ? avcodec_find_decoder_by_name(f.decoder) != nullptr &&
                                        av_find_input_format(f.demuxer) != nullptr
                                  : soundFontPresent(configuredSoundFont);
        formats.push_back({f.name, ok});
    }
    return formats;
}

}  // namespace lirevo
