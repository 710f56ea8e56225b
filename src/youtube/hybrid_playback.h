#pragma once
// Hybrid playback of an uncached video: a video engine streams its sound at once (no effects there)
// while a worker fills the cache; once the file is there, playback moves to it in the audio engine
// at the same place. This is the seam between the YouTube module and a video engine: the video
// module registers its engine here, and whoever opens anything else cancels a pending switch.
//
// Thread: UI thread only.

#include <string>
#include <string_view>

namespace lirevo::youtube {

// What hybrid playback asks of a video engine.
class AudioStreamer {
  public:
    virtual ~AudioStreamer() = default;
    // Plays the sound of a watch address, picture off, and hides any video window. False when it
    // could not start (the caller then downloads first).
    virtual bool streamAudio(const std::string& watchUrl) = 0;
    // Seconds into what it streams.
    virtual double position() const = 0;
    // Stops the stream and gives the picture back its automatic track, before the cached file opens
    // (two sounds otherwise).
    virtual void stopStream() = 0;
};

// The video engine that can stream, or null (none in this build, or not started). The registration
// outlives every use: the video module clears it before its engine goes.
void setAudioStreamer(AudioStreamer* streamer);
AudioStreamer* audioStreamer();

// The one video whose download the playback waits for.
class HybridSwitch {
  public:
    void begin(std::string id) {
        m_id = std::move(id);
        m_pending = true;
    }
    void cancel() { m_pending = false; }
    bool pending() const { return m_pending; }
    // The download of id is done: true (and no longer pending) when the playback still waits for it.
    bool accept(std::string_view id) {
        if (!m_pending || id != m_id) return false;
        m_pending = false;
        return true;
    }

  private:
    std::string m_id;
    bool m_pending = false;
};

// The process's switch: the audio engine's opens of anything else call CancelHybridSwitch().
HybridSwitch& hybridSwitch();
inline void CancelHybridSwitch() {
    hybridSwitch().cancel();
}

}  // namespace lirevo::youtube
