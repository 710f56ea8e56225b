#pragma once
// Tracker modules (.mod .xm .it .s3m .mptm ...) rendered by libopenmpt at 44100 Hz stereo.

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/decode_source.h"

namespace lirevo::audio {

inline constexpr int kModuleSampleRate = 44100;

// Extensions routed to libopenmpt, lower case with the dot.
bool isModuleExtension(const std::string& extension);

// How many bytes of a file's start probeModule() wants.
std::size_t openmptProbeSize();

// True when libopenmpt recognises the start of the file (size: the whole file's size).
bool probeModule(const std::string& head, std::uint64_t size);

// data: the whole file. kErrFileForm when libopenmpt cannot load it.
SourceResult openModuleSource(const std::string& data);

}  // namespace lirevo::audio
