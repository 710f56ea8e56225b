#pragma once
// What this build can really decode, for the "Audio formats" report: FFmpeg's decoders and demuxers
// are probed, MIDI needs a SoundFont on disk. Formats this platform cannot have at all (CD audio without
// libcdio) are left out rather than reported as failures. UI thread.

#include <string>
#include <vector>

namespace lirevo {

struct FormatProbe {
    std::string name;  // shown in the report, e.g. "FLAC"
    bool available = false;
};

// configuredSoundFont: [MIDI] SoundFont; empty: the system's General MIDI fonts are looked for.
std::vector<FormatProbe> probeFormats(const std::string& configuredSoundFont);

// "Audio format support:", a blank line, a check-marked line per available format, and the reinstall
// sentence after a blank line when any format is missing.
std::string formatSupportReport(const std::vector<FormatProbe>& formats);

}  // namespace lirevo
