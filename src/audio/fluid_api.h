#pragma once
// FluidSynth's functions, loaded the first time a MIDI file opens. Linked at start, the library and
// what it brings (libinstpatch, readline) cost every run about 0.6 MiB of resident pages for a format
// few people open. The declarations still come from the library's own header.

#include <fluidsynth.h>

namespace lirevo::audio {

#define LIREVO_FLUID_FUNCTIONS(X)    \
    X(fluid_set_log_function)        \
    X(new_fluid_settings)            \
    X(delete_fluid_settings)         \
    X(fluid_settings_setnum)         \
    X(fluid_settings_setint)         \
    X(fluid_settings_setstr)         \
    X(new_fluid_synth)               \
    X(delete_fluid_synth)            \
    X(fluid_synth_set_interp_method) \
    X(fluid_synth_sfload)            \
    X(fluid_synth_write_float)       \
    X(fluid_synth_all_sounds_off)    \
    X(fluid_synth_system_reset)      \
    X(new_fluid_player)              \
    X(delete_fluid_player)           \
    X(fluid_player_add_mem)          \
    X(fluid_player_seek)             \
    X(fluid_player_play)             \
    X(fluid_player_stop)             \
    X(fluid_player_get_status)

struct FluidApi {
#define LIREVO_FLUID_POINTER(name) decltype(&::name) name = nullptr;
    LIREVO_FLUID_FUNCTIONS(LIREVO_FLUID_POINTER)
#undef LIREVO_FLUID_POINTER
};

// The loaded functions, or nullptr when the library or one of its functions is missing. The first
// call loads (once, whatever the thread); the library is never unloaded.
const FluidApi* fluidApi();

}  // namespace lirevo::audio
