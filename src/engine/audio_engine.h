#pragma once
// The player's one current playback: opening files and internet streams through the audio layer and
// the current tempo processor, and the transport the keys drive (play, pause, stop, seeking, volume,
// mute, repeat, spoken position reports).
//
// Thread: UI thread only. The layer's end, metadata and download-complete events arrive through its
// sync dispatcher, which the program points at the UI thread; events of a stream that has since been
// replaced are dropped.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/audio_layer.h"
#include "effects/effect_params.h"
#include "tempo/tempo_processor.h"
#include "video/video_player.h"

namespace lirevo {

struct AppSettings;

// What the engine reports as it happens. The playback controller decides what follows (the next item,
// the chapters to load, the title to speak); the engine itself never chooses.
struct EngineEvent {
    enum class Kind {
        OpenStarting,      // every open attempt (file or URL), before anything can fail
        Opened,            // a stream is open and heard: tagSource holds its tags and chapters
        Ended,             // the current output reached its end
        MetadataChanged,   // the live stream's title changed
        DownloadComplete,  // a non-live URL stream was read to its end: its tags are complete now
        VideoLoaded,       // the video handed to the video engine opened and plays
        VideoFailed,       // it could not be opened: nothing plays (said already)
    };
    Kind kind;
    audio::Handle tagSource = 0;
    // Ended: 1 when the next item should only be loaded, not played (the end-of-stream rule).
    long endParam = 0;
    // Ended: the stream stopped before its end because reading failed (a connection that broke).
    bool cutShort = false;
};

// What the engine needs from the rest of the program: a way to tell the user, the remembered
// positions, the effect chain for each new output, and the sink of its events. A missing part answers
// with the defaults here.
class EngineHost {
  public:
    enum class Box { Error, Warning };
    virtual ~EngineHost() = default;
    virtual void showMessage(const std::string& text, const std::string& caption, Box kind) = 0;
    virtual void speak(const std::string& text) = 0;
    // Delivered on the UI thread; events of a stream that has since been replaced never arrive.
    virtual void handleEvent(const EngineEvent& event) { (void)event; }
    virtual void refreshStatus() {}
    virtual void refreshTitle() {}
    // How many items the list holds: a longer list skips what cannot play without a box.
    virtual int playlistCount() const { return 0; }
    // The remembered position of a long file, 0 when none.
    virtual double savedPosition(const std::string& path) {
        (void)path;
        return 0.0;
    }
    virtual void attachEffects(audio::Handle output) { (void)output; }
    virtual void detachEffects(audio::Handle output) { (void)output; }
    virtual void saveSettings() {}
    virtual void logLine(const std::string& category, const std::string& message) {
        (void)category;
        (void)message;
    }
    // The window the video engine draws into, shown (the window grown to hold it when small); its
    // native id, 0 when there is none.
    virtual std::int64_t showVideoHost() { return 0; }
    // Hides it again and gives the window back its size.
    virtual void hideVideoHost() {}
};

// Whether a volume change speaks its own "Volume N%" line. The effect keys speak their own text.
enum class Announce { No, Yes };

struct PlaybackState {
    int mode = 0;  // 0 nothing loaded, 1 audio, 2 video
    bool videoShown = false;
    bool fullscreen = false;
    audio::Handle decodeStream = 0;  // 0 once the processor owns it
    audio::Handle outputStream = 0;  // what is heard
    audio::Handle tagSource = 0;     // the decoding stream as created: tags, titles, chapters
    audio::Handle endSync = 0;
    audio::Handle metaSync = 0;
    audio::Handle downloadSync = 0;
    bool isLive = false;
    bool loading = false;
    bool changingTrack = false;
    float sourceRate = 44100.0f;
    int bitrate = 0;
    bool variableBitrate = false;
    int currentDevice = -1;
    audio::Handle soundFont = 0;
    std::string openedPath;  // the file or URL the current streams came from
    int urlOpenError = 0;    // the layer's error of the last URL open that failed, 0 after one that worked
};

// Why a URL could not be opened, as a catalogue key ("Could not connect to URL.", ...), from the
// layer's error code.
std::string urlFailureReason(int error);

class AudioEngine {
  public:
    // params: where volume, pitch, tempo and rate live (the effect rules' store, shared with the
    // effect chain). Without one the engine keeps its own, seeded from the settings.
    AudioEngine(EngineHost& host, AppSettings& settings, EffectParamStore* params = nullptr);
    ~AudioEngine();

    // Opens the output device named in the settings (or the default). False when no device can be
    // opened at all; the reason has been shown.
    bool initialize();
    void shutdown();

    // Output devices (1..n as the layer numbers them; -1: the system default).
    // Reopens the output on that device and puts what was open back at the same place, playing or
    // paused as it was. On failure the default device is tried; false either way. Given leftClosed, a
    // network stream is not reopened here (that would wait on the network): its address and whether
    // it was playing come back there, for the caller to reopen off this thread.
    struct StreamToReopen {
        std::string url;
        bool playing = false;
    };
    bool reinitDevice(int index, StreamToReopen* leftClosed = nullptr);
    // The device menu's choice: reinitDevice, then the name is kept in the settings at once and the
    // result spoken. True when the device changed.
    bool switchDevice(int index, StreamToReopen* leftClosed = nullptr);

    // The video engine: the transport and the position follow it while a video is current (mode 2).
    // Not owned; null: videos are refused.
    void setVideoPlayer(VideoPlayer* video) { m_video = video; }
    VideoPlayer* videoPlayer() const { return m_video; }
    // A file the video engine plays (by its extension).
    static bool isVideoPath(std::string_view path);
    // Hands a video file or URL to the video engine, started or paused at its start. True when the
    // engine took it: its outcome comes later (VideoLoaded or VideoFailed). False with the reason
    // shown or said.
    bool openVideo(const std::string& pathOrUrl, bool play);
    // An http(s) stream address for the video engine (an online video the extractor resolved). The
    // video track stays as the caller set it (off: the sound alone, while the audio is cached).
    bool openVideoUrl(const std::string& url) { return openVideo(url, true); }
    // What the video engine's thread reported, on this thread; events of an earlier load are dropped.
    void videoEvent(const VideoEvent& event);
    bool videoActive() const { return m_state.mode == 2 && m_video != nullptr; }
    double videoDuration() const;

    bool openFile(const std::string& path);
    // The same in steps, so the reading can happen elsewhere (a file on a slow mount): beginFileOpen
    // announces the open and refuses what this build cannot play (a video, with its box), then stops
    // what plays; the caller opens the source (audio::openFileSource with fileSourceOptions(), any
    // thread) and hands the result to finishFileOpen on this thread, which plays it (or leaves it
    // paused at its start) or says why not. position: where to start; nullopt: the remembered
    // position of a long file.
    bool beginFileOpen(const std::string& path);
    audio::FileSourceOptions fileSourceOptions() const;
    bool finishFileOpen(const std::string& path, audio::SourceResult opened, std::optional<double> position,
                        bool play);
    // Opens a web stream and waits for it (at most kUrlOpenDeadlineMs).
    bool openUrl(const std::string& url, bool silent);
    // The same in two steps, so the waiting can happen elsewhere: beginUrlOpen checks the address and
    // stops what plays (false, with its box, for an address that is not http or https); the caller
    // then opens the source (audio::openUrlSource with urlSourceOptions(), any thread) and hands the
    // result to finishUrlOpen on this thread, which plays it or says why not.
    bool beginUrlOpen(const std::string& url);
    bool finishUrlOpen(const std::string& url, audio::SourceResult opened, bool silent);
    static audio::UrlSourceOptions urlSourceOptions();
    static constexpr int kUrlOpenDeadlineMs = 20000;
    void closeForOpen();

    // Transport (the key commands).
    void play();
    void pause();
    void playPause();
    void stop();
    void goToBeginning();
    void seekBy(double seconds);
    void seekTo(double seconds);
    void volumeUp();
    void volumeDown();
    void setVolume(float value, Announce announce = Announce::Yes);
    void toggleMute();
    // The legacy volume switch (kept in the settings): the gain moves between the volume stage and
    // the stream's volume attribute without a change in what is heard.
    void setLegacyVolume(bool on);
    void cycleRepeat();
    void speakElapsed();
    void speakRemaining();
    void speakTotal();
    // Position for the Jump to Time dialog; 0 when nothing is active.
    double currentPosition() const;

    const PlaybackState& state() const { return m_state; }
    PlaybackState& state() { return m_state; }
    TempoProcessor* processor() const { return m_processors.existing(); }
    ProcessorSlot& processors() { return m_processors; }
    float volume() const { return m_params.load(param::kVolume); }
    bool muted() const { return m_muted.load(); }
    audio::Activity outputActivity() const;

  private:
    void resetStreams();
    void freeCurrent();
    // Stops the video and hides its window: nothing is current any more.
    void leaveVideo();
    void refuseVideo(const std::string& path);
    void adoptDecoder(audio::Handle decoder);
    audio::Handle buildOutput(audio::Handle decoder, bool live, bool forUrl);
    void installEndSync();
    void applyLegacyVolume();
    bool handleLost();
    void speakTime(double seconds);
    void failFileBox(const std::string& path, int error);
    void attachVolumeStage();
    void loadSoundFont();
    enum class StartPlaying { No, Yes };
    // position: where to start (nullopt: the remembered position of a long file, else the start).
    bool openFileAt(const std::string& path, std::optional<double> position, StartPlaying start);
    static void volumeStage(audio::Handle, audio::Handle, float* buffer, std::size_t frames, int channels,
                            void* user);

    EngineHost& m_host;
    AppSettings& m_settings;
    PlaybackState m_state;
    ProcessorSlot m_processors;
    std::unique_ptr<EffectParamStore> m_ownParams;  // only when no store was given
    // Read by the volume stage on the mixing thread (the volume through m_params).
    EffectParamStore& m_params;
    std::atomic<bool> m_muted{false};
    // The stream's volume attribute carries the gain and the volume stage passes the audio through.
    std::atomic<bool> m_legacyVolume{false};
    audio::Handle m_volumeDsp = 0;
    VideoPlayer* m_video = nullptr;
};

}  // namespace lirevo
