#include <dlfcn.h>

#include "audio/fluid_api.h"

// FluidSynth 2.2 and later carry this file name; the header in the build says which one we compiled for.
static_assert(FLUIDSYNTH_VERSION_MAJOR == 2 && FLUIDSYNTH_VERSION_MINOR >= 2,
              "the library's file name below is FluidSynth 2.2+'s");

namespace lirevo::audio {

namespace {

constexpr const char* kFluidLibrary = "libfluidsynth.so.3";

const FluidApi* loadFluidApi() {
    void* library = dlopen(kFluidLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static FluidApi api;
    bool complete = true;
#define LIREVO_FLUID_LOAD(name)                                            \
    api.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    complete = complete && api.name != nullptr;
    LIREVO_FLUID_FUNCTIONS(LIREVO_FLUID_LOAD)
#undef LIREVO_FLUID_LOAD
    return complete ? &api : nullptr;
}

}  // namespace

const FluidApi* fluidApi() {
    static const FluidApi* const api = loadFluidApi();
    return api;
}

}  // namespace lirevo::audio
