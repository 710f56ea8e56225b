#pragma once
// Reads the tag blocks of a real file through the audio layer, on SDL's dummy output.

#include <cstdlib>
#include <string>

#include "audio/audio_layer.h"
#include "tags/tag_reader.h"

namespace lirevo::audio::test {

// The blocks readTagBlocks() gives for a decoding channel on path; empty blocks when it cannot open.
inline TagBlocks tagBlocksOfFile(const std::string& path) {
    bool started = false;
    if (!isInitialized()) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!init(-1)) return {};
        started = true;
    }
    TagBlocks blocks;
    if (const Handle channel = streamCreateFile(path, kFlagDecode)) {
        blocks = readTagBlocks(channel);
        streamFree(channel);
    }
    if (started) free();  // the mixing thread must not outlive the test
    return blocks;
}

}  // namespace lirevo::audio::test
