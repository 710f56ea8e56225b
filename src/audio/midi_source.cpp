/*
 * Opens MIDI files for playback through FluidSynth, whose functions are loaded at run time.
 * openMidiSource unwraps an RMID container, parses the tempo map to learn the length, and fetches
 * the function table before it builds a MidiSource. MidiSource::init then creates the settings and
 * the synthesizer, loads a SoundFont and starts a player over the file's bytes, which are held in
 * memory. read renders interleaved stereo and counts the frames itself, so position and length
 * come from the parsed timing; seek rebuilds the player at the tick that this timing gives.
 */
#include "audio/midi_source.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "audio/audio_layer.h"
#include "audio/fluid_api.h"
#include "audio/midi_timing.h"

namespace lirevo::audio {

namespace {

// Passing a null function for every level turns FluidSynth's logging off; call_once limits this to
// the first MIDI file opened.
void silenceFluidLog(const FluidApi& api) {
    static std::once_flag once;
    std::call_once(once, [&api] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            api.fluid_set_log_function(level, nullptr, nullptr);
    });
}

// One FluidSynth synthesizer and player over a MIDI file held in memory.
// Threads: one at a time, as DecodeSource says; FluidSynth's own threads are not used.
class MidiSource final : public DecodeSource {
  public:
    explicit MidiSource(const FluidApi& api) : m_api(api) {}

    // The player is stopped and deleted before the synthesizer it plays into, and the synthesizer
    // is deleted before the settings it was made from.
    ~MidiSource() override {
        if (m_player) {
            m_api.fluid_player_stop(m_player);
            m_api.delete_fluid_player(m_player);
        }
        if (m_synth) m_api.delete_fluid_synth(m_synth);
        if (m_settings) m_api.delete_fluid_settings(m_settings);
    }

    int init(std::string smf, const MidiTiming& timing, const FileSourceOptions& options) {
        m_smf = std::move(smf);
        m_timing = timing;
        m_settings = m_api.new_fluid_settings();
        if (!m_settings) return kErrMem;
        m_api.fluid_settings_setnum(m_settings, "synth.sample-rate", kMidiSampleRate);
        // The clamp keeps polyphony at 1 or more even when the option is zero or negative.
        m_api.fluid_settings_setint(m_settings, "synth.polyphony", std::clamp(options.maxVoices, 1, 65535));
        m_api.fluid_settings_setint(m_settings, "synth.lock-memory", 0);
        // The player advances by samples rendered rather than by a clock, so MIDI time follows the
        // read() calls however fast they come.
        m_api.fluid_settings_setstr(m_settings, "player.timing-source", "sample");
        m_synth = m_api.new_fluid_synth(m_settings);
        if (!m_synth) return kErrMem;
        if (options.sincInterpolation)
            m_api.fluid_synth_set_interp_method(m_synth, -1, FLUID_INTERP_7THORDER);

        bool loaded = false;
        // If a configured SoundFont fails to load, the defaults are not tried. With none
        // configured, the first default that exists and loads is used.
        if (!options.soundFont.empty()) {
            loaded = m_api.fluid_synth_sfload(m_synth, options.soundFont.c_str(), 1) != FLUID_FAILED;
        } else {
            for (const char* path : kDefaultSoundFonts) {
                std::error_code ec;
                if (!std::filesystem::is_regular_file(path, ec)) continue;
                if (m_api.fluid_synth_sfload(m_synth, path, 1) != FLUID_FAILED) {
                    loaded = true;
                    break;
                }
            }
        }
        if (!loaded) return kErrCodec;
        if (!startPlayer(0)) return kErrFileForm;

        m_info.sampleRate = kMidiSampleRate;
        m_info.channels = 2;
        m_info.lengthSeconds = m_timing.lengthSeconds();
        m_info.codec = "midi";
        // Example: a length of 90.5 s gives llround(90.5 × 44100) = 3991050 frames, the point
        // where read() stops.
        m_lengthFrames = static_cast<std::int64_t>(std::llround(m_info.lengthSeconds * kMidiSampleRate));
        return 0;
    }

    const SourceInfo& info() const override { return m_info; }

    std::size_t read(float* out, std::size_t frames) override {
        const std::int64_t left = m_lengthFrames - m_position;
        if (left <= 0 || !m_player || m_api.fluid_player_get_status(m_player) == FLUID_PLAYER_DONE) return 0;
        // The 1 << 20 cap keeps the frame count within the int that the render call takes.
        const auto n =
            static_cast<int>(std::min<std::int64_t>({left, static_cast<std::int64_t>(frames), 1 << 20}));
        // The left channel goes to out at offset 0 and the right at offset 1, each with stride 2,
        // which interleaves both into the one buffer.
        if (m_api.fluid_synth_write_float(m_synth, n, out, 0, 2, out, 1, 2) != FLUID_OK) return 0;
        m_position += n;
        return static_cast<std::size_t>(n);
    }

    bool seek(double seconds) override {
        // The 0.001 s slack accepts a seek to exactly the end despite rounding in the computed
        // length.
        if (!std::isfinite(seconds) || seconds < 0 || seconds > m_info.lengthSeconds + 0.001) return false;
        // A fresh player positioned before it starts: FluidSynth replays the controller and program
        // changes up to the tick and skips the notes.
        m_api.fluid_synth_all_sounds_off(m_synth, -1);
        m_api.fluid_synth_system_reset(m_synth);
        if (!startPlayer(static_cast<int>(std::min<std::int64_t>(m_timing.tickAt(seconds), INT32_MAX))))
            return false;
        // Position is set from the requested time, not from the rounded tick, so position() reads
        // back what was asked for.
        m_position = static_cast<std::int64_t>(std::llround(seconds * kMidiSampleRate));
        return true;
    }

    double position() const override { return static_cast<double>(m_position) / kMidiSampleRate; }

    std::vector<std::string> tags(TagKind) const override { return {}; }

  private:
    bool startPlayer(int tick) {
        if (m_player) {
            m_api.fluid_player_stop(m_player);
            m_api.delete_fluid_player(m_player);
        }
        m_player = m_api.new_fluid_player(m_synth);
        if (!m_player) return false;
        if (m_api.fluid_player_add_mem(m_player, m_smf.data(), m_smf.size()) != FLUID_OK) return false;
        if (tick > 0 && m_api.fluid_player_seek(m_player, tick) != FLUID_OK) return false;
        return m_api.fluid_player_play(m_player) == FLUID_OK;
    }

    const FluidApi& m_api;
    std::string m_smf;
    MidiTiming m_timing;
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
    fluid_player_t* m_player = nullptr;
    SourceInfo m_info;
    std::int64_t m_lengthFrames = 0;
    std::int64_t m_position = 0;  // frames
};

}  // namespace

// The file is parsed first, so data that is not MIDI returns kErrFileForm without loading the
// library.
SourceResult openMidiSource(const std::string& data, const FileSourceOptions& options) {
    SourceResult result;
    std::string smf = unwrapRmid(data);
    MidiTiming timing;
    if (!parseMidiTiming(smf, timing)) {
        result.error = kErrFileForm;
        return result;
    }
    const FluidApi* api = fluidApi();
    if (!api) {
        result.error = kErrCodec;
        return result;
    }
    silenceFluidLog(*api);
    auto source = std::make_unique<MidiSource>(*api);
    result.error = source->init(std::move(smf), timing, options);
    // On error the partly built source is destroyed here, and its destructor frees whatever init
    // created.
    if (result.error == 0) result.source = std::move(source);
    return result;
}

}  // namespace lirevo::audio
