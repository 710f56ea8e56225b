// Which decoder opens a file: FluidSynth for MIDI, libopenmpt for tracker modules, FFmpeg for the
// rest, with libopenmpt as a second chance for files FFmpeg does not recognise.

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "audio/audio_layer.h"
#include "audio/decode_source.h"
#include "audio/ffmpeg_source.h"
#include "audio/midi_source.h"
#include "audio/module_source.h"

namespace lirevo::audio {

namespace {

constexpr const char* kMidiExtensions[] = {".mid", ".midi", ".kar", ".rmi"};
// Whole-file reads (MIDI, modules) stop here: larger files are not what they claim to be.
constexpr std::uint64_t kMaxInMemoryFile = 128u << 20;

std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return ext;
}

// The file's bytes, up to limit; error set to kErrFileOpen or kErrFileForm (too large) on failure.
std::string readWholeFile(const std::string& path, std::uint64_t limit, int& error) {
    std::error_code ec;
    error = 0;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = kErrFileOpen;
        return {};
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = kErrFileOpen;
        return {};
    }
    if (size > limit) {
        error = kErrFileForm;
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = kErrFileOpen;
        return {};
    }
    std::string data(static_cast<std::size_t>(size), '\0');
    in.read(data.data(), static_cast<std::streamsize>(size));
    data.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return data;
}

SourceResult openModuleFile(const std::string& path) {
    SourceResult result;
    const std::string data = readWholeFile(path, kMaxInMemoryFile, result.error);
    if (result.error != 0) return result;
    return openModuleSource(data);
}

}  // namespace

SourceResult openFileSource(const std::string& path, const FileSourceOptions& options) {
    const std::string ext = lowerExtension(path);
    if (std::any_of(std::begin(kMidiExtensions), std::end(kMidiExtensions),
                    [&](const char* e) { return ext == e; })) {
        SourceResult result;
        const std::string data = readWholeFile(path, kMaxInMemoryFile, result.error);
        if (result.error != 0) return result;
        return openMidiSource(data, options);
    }
    if (isModuleExtension(ext)) return openModuleFile(path);

    std::string formatName;
    SourceResult result = openFfmpegFile(path, &formatName);
    // FFmpeg's own libopenmpt demuxer: the module source plays it the same way as a named module.
    if (result.source && formatName == "libopenmpt") {
        SourceResult module = openModuleFile(path);
        if (module.source) return module;
    }
    if (result.error == kErrFileForm) {
        std::ifstream in(path, std::ios::binary);
        std::string head(openmptProbeSize(), '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec && probeModule(head, size)) {
            SourceResult module = openModuleFile(path);
            if (module.source) return module;
        }
    }
    return result;
}

SourceResult openUrlSource(const std::string& url, const UrlSourceOptions& options) {
    return openFfmpegUrl(url, options);
}

}  // namespace lirevo::audio
