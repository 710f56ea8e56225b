#pragma once
// The video engine as the rest of the program sees it: a player that is loaded at run time the first
// time a video is asked for, draws into a window the program gives it, and reports what happens to
// the file it was given (loaded, failed, ended) through events. The audio engine forwards its
// transport here while a video is the current playback.
//
// Thread: every call on the UI thread. Events are produced on the engine's own thread; the owner
// hands them to the UI thread.

#include <cstdint>
#include <string>

namespace lirevo {

struct VideoEvent {
    enum class Kind {
        Loaded,      // the file is open and plays (or waits paused at its start)
        LoadFailed,  // the file could not be opened: nothing plays
        Ended,       // the file played to its end (reported once per file)
    };
    Kind kind = Kind::Loaded;
    // Which load() the event belongs to: events of an earlier load are stale once another began.
    int load = 0;
    std::string detail;  // LoadFailed: the engine's reason, for the log
};

// What a video-only command reports, for the caller to say.
struct TrackReport {
    bool hasTrack = false;
    std::string name;  // the track's title, else its language; may be empty
};

class VideoPlayer {
  public:
    virtual ~VideoPlayer() = default;

    // Loads the engine's library on the first call and remembers the answer.
    virtual bool isAvailable() = 0;
    // Why the library could not be loaded ("" when it was, or was never tried).
    virtual std::string loadFailureDetail() const = 0;
    // Creates the one player, drawing into the native window windowId, unless it exists already.
    virtual bool ensurePlayer(std::int64_t windowId) = 0;

    // Replaces what plays with pathOrUrl (an absolute path or an http(s) URL), started or paused at
    // its start. False when the engine refused it at once; otherwise the outcome comes as a Loaded or
    // LoadFailed event carrying the number currentLoad() returns now.
    virtual bool load(const std::string& pathOrUrl, bool paused) = 0;
    virtual int currentLoad() const = 0;
    virtual void stop() = 0;

    virtual void setPaused(bool paused) = 0;
    virtual void togglePause() = 0;
    virtual void seekRelative(double seconds) = 0;
    virtual void seekAbsolute(double seconds) = 0;
    // factor: 1 is the file's own level, up to 4 with amplification.
    virtual void setVolume(double factor) = 0;
    virtual void setMute(bool muted) = 0;
    // Off: the sound alone is played (an online video heard while its audio is cached).
    virtual void setVideoTrackEnabled(bool enabled) = 0;

    virtual double position() const = 0;
    virtual double duration() const = 0;  // 0 when unknown
    virtual bool isPaused() const = 0;
    virtual bool isPlaying() const = 0;
    virtual std::string mediaTitle() = 0;

    // The video-only commands.
    virtual TrackReport nextSubtitle() = 0;
    virtual TrackReport nextAudioTrack() = 0;
    virtual bool subtitlesOff() = 0;
    virtual bool addSubtitleFile(const std::string& path) = 0;
    // Moves to the next aspect ratio and returns its name ("Auto", "4:3", ...).
    virtual std::string nextAspect() = 0;
    // The path of the picture written, "" when none was.
    virtual std::string screenshot() = 0;

    // Stops the engine's thread and frees the player; nothing works afterwards.
    virtual void shutdown() = 0;
};

}  // namespace lirevo
