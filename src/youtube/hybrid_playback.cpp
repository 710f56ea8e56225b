/*
 * Holds the registered streamer pointer and the process's single HybridSwitch, which is created on
 * first use.
 */
#include "youtube/hybrid_playback.h"

namespace lirevo::youtube {

namespace {

AudioStreamer* g_streamer = nullptr;

}  // namespace

void setAudioStreamer(AudioStreamer* streamer) {
    g_streamer = streamer;
}

AudioStreamer* audioStreamer() {
    return g_streamer;
}

HybridSwitch& hybridSwitch() {
    static HybridSwitch s;
    return s;
}

}  // namespace lirevo::youtube
