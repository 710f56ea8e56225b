/*
 * Exposes libopenmpt as a DecodeSource. openModuleSource loads a whole file from memory and wraps
 * the module in ModuleSource, which renders interleaved stereo float at kModuleSampleRate.
 * ModuleSource counts its own frame position so that reading stops at the duration libopenmpt
 * reports, and it serves title, artist and format as KEY=value tags. isModuleExtension,
 * openmptProbeSize and probeModule let the caller choose this decoder by extension or by probing
 * the file's start.
 */
#include "audio/module_source.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>

#include "audio/audio_layer.h"

namespace lirevo::audio {

namespace {

// isModuleExtension compares by exact string equality, so entries must stay lower case with the
// leading dot.
constexpr const char* kModuleExtensions[] = {
    ".mod",  ".xm",  ".it",  ".s3m", ".mptm", ".mtm", ".669", ".umx", ".stm", ".med",    ".okt", ".far",
    ".ult",  ".amf", ".dmf", ".dsm", ".mdl",  ".psm", ".ptm", ".j2b", ".mo3", ".imf",    ".gdm", ".dbm",
    ".digi", ".plm", ".stp", ".sfx", ".mt2",  ".ams", ".dtm", ".c67", ".fmt", ".symmod",
};

// An absent key yields an empty string, which the constructor treats as no tag; the library's copy
// is freed once copied.
std::string metadataValue(openmpt_module* mod, const char* key) {
    const char* value = openmpt_module_get_metadata(mod, key);
    if (!value) return {};
    std::string text(value);
    openmpt_free_string(value);
    return text;
}

// Threads: one at a time, as DecodeSource says.
class ModuleSource final : public DecodeSource {
  public:
    // Owns mod from here on; the destructor destroys it. Repeat count 0 plays the song once, so
    // the duration is finite: 90.5 s gives m_lengthFrames = llround(90.5 × 44100) = 3991050.
    explicit ModuleSource(openmpt_module* mod) : m_mod(mod) {
        openmpt_module_set_repeat_count(m_mod, 0);
        m_info.sampleRate = kModuleSampleRate;
        m_info.channels = 2;
        m_info.lengthSeconds = openmpt_module_get_duration_seconds(m_mod);
        m_info.codec = "module";
        m_lengthFrames = static_cast<std::int64_t>(std::llround(m_info.lengthSeconds * kModuleSampleRate));
        // Tags keep this order: TITLE, ARTIST, then FORMAT.
        for (const auto& [key, tag] : {std::pair{"title", "TITLE"}, std::pair{"artist", "ARTIST"}}) {
            const std::string value = metadataValue(m_mod, key);
            if (!value.empty()) m_tags.push_back(std::string(tag) + "=" + value);
        }
        const std::string type = metadataValue(m_mod, "type_long");
        if (!type.empty()) m_tags.push_back("FORMAT=" + type);
    }
    ~ModuleSource() override { openmpt_module_destroy(m_mod); }

    const SourceInfo& info() const override { return m_info; }

    // Example: m_lengthFrames 100, m_position 95, 8 frames asked gives left = 5, so at most 5 are
    // rendered; the next call returns 0, which SourceReader::decodeChunk takes as the end.
    std::size_t read(float* out, std::size_t frames) override {
        // libopenmpt renders a few ticks past the song's end; stop at the length it reports.
        const std::int64_t left = m_lengthFrames - m_position;
        if (left <= 0) return 0;
        frames = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(frames)));
        const std::size_t n =
            openmpt_module_read_interleaved_float_stereo(m_mod, kModuleSampleRate, frames, out);
        // Advances by what libopenmpt returned, which can be fewer than asked.
        m_position += static_cast<std::int64_t>(n);
        return n;
    }

    bool seek(double seconds) override {
        // Allows 1 ms past the reported length for rounding; a refused seek leaves the position
        // unchanged.
        if (!std::isfinite(seconds) || seconds < 0 || seconds > m_info.lengthSeconds + 0.001) return false;
        const double at = openmpt_module_set_position_seconds(m_mod, seconds);
        // Uses the position libopenmpt reports having reached, not the requested one.
        m_position = static_cast<std::int64_t>(std::llround(at * kModuleSampleRate));
        return true;
    }

    double position() const override { return static_cast<double>(m_position) / kModuleSampleRate; }

    std::vector<std::string> tags(TagKind kind) const override {
        // m_tags are in KEY=value form and are offered only for the Ogg kind; every other kind
        // gets none.
        return kind == TagKind::Ogg ? m_tags : std::vector<std::string>{};
    }

  private:
    openmpt_module* m_mod;
    SourceInfo m_info;
    std::vector<std::string> m_tags;
    std::int64_t m_lengthFrames = 0;
    std::int64_t m_position = 0;  // frames
};

}  // namespace

bool isModuleExtension(const std::string& extension) {
    return std::any_of(std::begin(kModuleExtensions), std::end(kModuleExtensions),
                       [&](const char* e) { return extension == e; });
}

std::size_t openmptProbeSize() {
    return openmpt_probe_file_header_get_recommended_size();
}

bool probeModule(const std::string& head, std::uint64_t size) {
    const int result = openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head.data(),
                                                 head.size(), size, openmpt_log_func_silent, nullptr,
                                                 openmpt_error_func_ignore, nullptr, nullptr, nullptr);
    return result == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS;
}

SourceResult openModuleSource(const std::string& data) {
    SourceResult result;
    int error = 0;
    openmpt_module* mod =
        openmpt_module_create_from_memory2(data.data(), data.size(), openmpt_log_func_silent, nullptr,
                                           openmpt_error_func_ignore, nullptr, &error, nullptr, nullptr);
    if (!mod) {
        // Only out-of-memory is reported as such; every other load failure becomes kErrFileForm.
        result.error = error == OPENMPT_ERROR_OUT_OF_MEMORY ? kErrMem : kErrFileForm;
        return result;
    }
    result.source = std::make_unique<ModuleSource>(mod);
    return result;
}

}  // namespace lirevo::audio
