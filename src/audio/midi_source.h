#pragma once
// MIDI files rendered by FluidSynth at 44100 Hz stereo.

#include <string>

#include "audio/decode_source.h"

namespace lirevo::audio {

inline constexpr int kMidiSampleRate = 44100;

// The General MIDI SoundFonts tried, in order, when no SoundFont is configured.
inline constexpr const char* kDefaultSoundFonts[] = {
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/default-GM.sf2",
};

// data: the file's bytes (a Standard MIDI File, or one wrapped in RIFF RMID). Errors: kErrFileForm
// when it is not a MIDI file, kErrCodec when no SoundFont can be loaded, kErrMem.
SourceResult openMidiSource(const std::string& data, const FileSourceOptions& options);

}  // namespace lirevo::audio
