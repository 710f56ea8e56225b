#pragma once
// The video engine over libmpv: one player, created the first time a video plays and kept until the
// program ends, drawing into a native window of the program's. Its event thread mirrors position,
// length and state into atomics for the UI thread and reports each file's outcome once.
//
// Thread: the VideoPlayer calls on the UI thread; onEvent is called on the event thread.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "video/mpv_library.h"
#include "video/video_player.h"
#include "video/video_rules.h"

namespace lirevo {

class MpvPlayer final : public VideoPlayer {
  public:
    struct Config {
        std::string programFolder;                // <programFolder>/lib is searched first
        video::LogLine log;                       // any thread
        std::function<void(VideoEvent)> onEvent;  // the event thread
    };
    explicit MpvPlayer(Config config);
    ~MpvPlayer() override;
    MpvPlayer(const MpvPlayer&) = delete;
    MpvPlayer& operator=(const MpvPlayer&) = delete;

    bool isAvailable() override;
    std::string loadFailureDetail() const override { return m_detail; }
    bool ensurePlayer(std::int64_t windowId) override;
    bool load(const std::string& pathOrUrl, bool paused) override;
    int currentLoad() const override { return m_loads; }
    void stop() override;
    void setPaused(bool paused) override;
    void togglePause() override;
    void seekRelative(double seconds) override;
    void seekAbsolute(double seconds) override;
    void setVolume(double factor) override;
    void setMute(bool muted) override;
    void setVideoTrackEnabled(bool enabled) override;
    double position() const override { return m_timePos.load(); }
    double duration() const override { return m_duration.load(); }
    bool isPaused() const override;
    bool isPlaying() const override;
    std::string mediaTitle() override;
    TrackReport nextSubtitle() override;
    TrackReport nextAudioTrack() override;
    bool subtitlesOff() override;
    bool addSubtitleFile(const std::string& path) override;
    std::string nextAspect() override;
    std::string screenshot() override;
    void shutdown() override;

  private:
    int command(std::initializer_list<const char*> args);
    std::string stringProperty(const char* name);
    TrackReport currentTrack(const char* kind);
    void setStringOption(const char* name, const std::string& value);
    void eventLoop();
    void report(const std::optional<VideoEvent>& event);
    void log(const std::string& line) const;
    void resetMirrors();

    Config m_config;
    std::unique_ptr<video::MpvApi> m_api;
    int m_available = -1;  // -1 not tried, 0 failed, 1 loaded
    std::string m_detail;
    mpv_handle* m_player = nullptr;
    std::thread m_eventThread;
    std::atomic<bool> m_running{false};
    // Written by the event thread, read by the UI thread.
    std::atomic<double> m_timePos{0.0};
    std::atomic<double> m_duration{0.0};
    std::atomic<bool> m_paused{true};
    std::atomic<bool> m_idle{true};
    std::atomic<bool> m_eofReached{false};
    video::FileEventTracker m_tracker;  // event thread only
    int m_loads = 0;                    // UI thread: loads issued
    int m_aspectIndex = 0;
};

}  // namespace lirevo
