// FluidSynth stays out of the process until a MIDI file opens. A binary of its own: any earlier MIDI
// test in the same process would have loaded it already.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "audio/audio_layer.h"
#include "audio/decode_source.h"
#include "audio_fixtures.h"

namespace lirevo::audio {
namespace {

bool fluidSynthLoaded() {
    void* handle = dlopen("libfluidsynth.so.3", RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TEST(FluidSynthLoading, OnlyAMidiOpenBringsItIn) {
    test::TempDir dir;
    const std::string tone = dir.file("tone.ogg");
    ASSERT_TRUE(test::makeTone(tone, 440, 0.2, 44100, "-c:a libvorbis"));
    EXPECT_EQ(openFileSource(tone, {}).error, 0);
    EXPECT_FALSE(fluidSynthLoaded());

    const std::string mid = dir.file("note.mid");
    test::writeFile(mid, test::makeMidi(69, 1.0));
    SourceResult midi = openFileSource(mid, {});
    EXPECT_TRUE(fluidSynthLoaded());
    // The system's sound font may be missing; then the open fails as a codec error, never a crash.
    EXPECT_TRUE(midi.error == 0 || midi.error == kErrCodec) << midi.error;
}

}  // namespace
}  // namespace lirevo::audio
