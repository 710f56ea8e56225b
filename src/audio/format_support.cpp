/*
 * Reports which audio formats this build can open. probeFormats checks each entry of a fixed table
 * against the FFmpeg decoders and demuxers that are registered; for MIDI it checks for SoundFont
 * files on disk instead. formatSupportReport turns those results into translated text that lists
 * the available formats and, when any format is absent, adds one note asking the user to
 * reinstall.
 */
#include "audio/format_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include "audio/midi_source.h"
#include "settings/localization.h"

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
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when the configured path names a regular file; otherwise true when any of the default
// SoundFonts does. An empty setting goes straight to the defaults. Only existence is checked, not
// whether FluidSynth can load the file.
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
        // Both lookups must succeed. For example, HLS counts as unavailable when the aac decoder
        // is present but the hls demuxer is not.
        const bool ok = f.decoder ? avcodec_find_decoder_by_name(f.decoder) != nullptr &&
                                        av_find_input_format(f.demuxer) != nullptr
                                  : soundFontPresent(configuredSoundFont);
        formats.push_back({f.name, ok});
    }
    return formats;
}

std::string formatSupportReport(const std::vector<FormatProbe>& formats) {
    std::string text = Translate("Audio format support:") + "\n\n";
    bool missing = false;
    // Absent formats are never named; they only switch on the closing note.
    for (const FormatProbe& f : formats) {
        if (f.available) {
            text += "\xE2\x9C\x93 " + f.name + "\n";  // U+2713 CHECK MARK
        } else {
            missing = true;
        }
    }
    if (missing) text += "\n" + Translate("Some audio format modules failed to load. Please reinstall Lirevo.");
    return text;
}

}  // namespace lirevo
