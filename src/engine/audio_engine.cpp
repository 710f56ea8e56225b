/*
 * Opens local files, network streams and videos, and runs the transport and volume controls around
 * whatever is open. Audio opens run in two halves: a begin step that announces the open, leaves
 * video mode and closes the current streams, then a finish step that turns a source into a
 * decoding stream, wraps it in a tempo processor and hangs effects, the volume stage and
 * end-of-stream syncs on the output. All open handles live in m_state; every failure path ends in
 * resetStreams, so no handle outlives its stream. The sync callbacks compare the channel they fire
 * for with the current handles, which discards events from streams already replaced.
 */
#include "engine/audio_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/tls_failure.h"
#include "common/media_item.h"
#include "common/text.h"
#include "engine/seek_units.h"
#include "settings/app_settings.h"
#include "settings/localization.h"

namespace lirevo {
namespace {

constexpr std::string_view kMidiExtensions[] = {".mid", ".midi", ".kar", ".rmi"};
// Compared whole against the lowercased extension with its dot, so each entry must be lowercase
// and begin with a dot.
constexpr std::string_view kVideoExtensions[] = {".mkv", ".avi",  ".mov", ".webm", ".flv",
                                                 ".ts",  ".m2ts", ".vob", ".ogv",  ".3gp",
                                                 ".mpg", ".mpeg", ".m4v", ".divx", ".rmvb"};
// Network streams identify themselves as a browser would: some stations refuse anything else.
constexpr const char* kStreamUserAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36";
// Priority of the volume stage: below every effect, so it always runs last.
constexpr int kVolumeStagePriority = -1000000;

// Takes everything from the last dot on, lowercased, dot included: "Song.MKV" gives ".mkv". A dot
// that comes before the last slash belongs to a folder name, so "/a.b/track" gives an empty
// string, as does a name without any dot.
std::string extensionOf(std::string_view path) {
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return asciiLower(path.substr(dot));
}

// The array is taken by reference so N is deduced. Only the last extension counts: "x.tar.gz" is
// checked as ".gz".
template <std::size_t N>
bool hasExtension(std::string_view path, const std::string_view (&list)[N]) {
    const std::string ext = extensionOf(path);
    return std::find(std::begin(list), std::end(list), ext) != std::end(list);
}

// English text for a file-open error code; failFileBox translates it. Codes not listed here fall
// to "Unknown error.".
std::string fileReason(int error) {
    switch (error) {
        case audio::kErrMem:
            return "Out of memory.";
        case audio::kErrFileOpen:
            return "Could not open the file.";
        case audio::kErrFormat:
            return "Unsupported sample format.";
        case audio::kErrNo3D:
            return "3D sound is not available.";
        case audio::kErrFileForm:
            return "Unsupported file format.";
        case audio::kErrCodec:
            return "Required codec is not available.";
        default:
            return "Unknown error.";
    }
}

// The same error codes read differently for a URL: kErrFileOpen means the connection failed rather
// than the file. Any code not listed gives "Could not open stream.".
std::string urlReason(int error) {
    switch (error) {
        case audio::kErrFileOpen:
            return "Could not connect to URL.";
        case audio::kErrFormat:
            return "Unsupported sample format.";
        case audio::kErrSsl:
            return "SSL/HTTPS not supported.";
        case audio::kErrCertificate:
            return audio::kCertificateNotTrustedText;
        case audio::kErrNoNet:
            return "No internet connection.";
        case audio::kErrTimeout:
            return "Connection timed out.";
        case audio::kErrFileForm:
            return "Unsupported stream format.";
        case audio::kErrCodec:
            return "Required codec is not available.";
        default:
            return "Could not open stream.";
    }
}

}  // namespace

// Gives code outside this file the URL wording, so its messages match the box finishUrlOpen shows.
std::string urlFailureReason(int error) {
    return urlReason(error);
}

// The factory lambda holds settings by reference, so each processor it makes reads the library
// switches as they are at that moment. m_params binds to *m_ownParams when no store is passed,
// which needs m_ownParams to be initialised before m_params.
AudioEngine::AudioEngine(EngineHost& host, AppSettings& settings, EffectParamStore* params)
    : m_host(host),
      m_settings(settings),
      m_processors([&settings](int type) {
          return makeProcessor(type, {settings.soundTouch, settings.speedy, settings.signalsmith});
      }),
      m_ownParams(params ? nullptr : std::make_unique<EffectParamStore>()),
      m_params(params ? *params : *m_ownParams) {
    // Only a store this engine owns is seeded from the saved playback settings; a store passed in
    // is left as it is.
    if (m_ownParams) {
        const PlaybackSettings& pb = settings.playback;
        m_params.store(param::kVolume, pb.volume);
        m_params.store(param::kPitch, static_cast<float>(pb.pitch));
        m_params.store(param::kTempo, static_cast<float>(pb.tempo));
        m_params.store(param::kRate, static_cast<float>(pb.rate));
    }
}

AudioEngine::~AudioEngine() {
    shutdown();
}

// The buffer configuration is set before the device starts. -1 stands for the layer's default
// device.
bool AudioEngine::initialize() {
    audio::setConfig({m_settings.advanced.bufferSize, m_settings.advanced.updatePeriod});

    int device = -1;
    const std::string& wanted = m_settings.playback.deviceName;
    if (!wanted.empty()) {
        audio::DeviceInfo info;
        // Devices are probed from index 1 up until getDeviceInfo fails; only an enabled device
        // whose name matches exactly is chosen.
        for (int i = 1; audio::getDeviceInfo(i, info); ++i) {
            if (info.enabled && info.name == wanted) {
                device = i;
                break;
            }
        }
    }
    bool ok = audio::init(device);
    // When the saved device cannot start, the default device is tried and the saved name is
    // cleared, so the next start does not try it again.
    if (!ok && device != -1) {
        ok = audio::init(-1);
        if (ok) {
            device = -1;
            m_settings.playback.deviceName.clear();
        }
    }
    if (!ok) {
        m_host.showMessage(Translate("Failed to initialize BASS audio library."), "Lirevo",
                           EngineHost::Box::Error);
        return false;
    }
    m_state.currentDevice = device;
    // The SoundFont is loaded only after the device is up.
    loadSoundFont();
    return true;
}

// Frees any previous font first, so calling this again does not leak the old one. The voice limit
// is set even when no font is configured; a font that fails to load leaves soundFont at 0, and
// fileSourceOptions then passes no font path.
void AudioEngine::loadSoundFont() {
    if (m_state.soundFont) audio::midiFontFree(m_state.soundFont);
    m_state.soundFont = 0;
    audio::midiSetVoices(m_settings.midi.maxVoices);
    if (!m_settings.midi.soundFont.empty()) {
        m_state.soundFont = audio::midiFontInit(m_settings.midi.soundFont);
        if (m_state.soundFont) audio::midiSetDefaultFont(m_state.soundFont);
    }
}

// Records what was open (path, activity, position) before freeCurrent clears m_state, then
// restarts the layer on the new device. On failure it falls back to the default device and still
// returns false. A live stream's position stays 0, since it has no place to return to.
bool AudioEngine::reinitDevice(int index, StreamToReopen* leftClosed) {
    // What is open comes back from the path the engine really opened (which need not be the
    // playlist's current item), at the processor's position.
    std::string path;
    double position = 0.0;
    audio::Activity activity = audio::Activity::Stopped;
    if (m_state.outputStream) {
        activity = outputActivity();
        path = m_state.openedPath;
        if (!m_state.isLive) position = currentPosition();
    }
    freeCurrent();
    audio::free();  // the SoundFont is the layer's object apart from the device: loadSoundFont renews it

    audio::DeviceInfo info;
    // The name is read before init, while the device list is still valid; index -1 or an unknown
    // index stores an empty name.
    const bool named = index > 0 && audio::getDeviceInfo(index, info);
    if (!audio::init(index)) {
        if (index != -1 && audio::init(-1)) {
            m_state.currentDevice = -1;
            m_settings.playback.deviceName.clear();
            loadSoundFont();
        }
        return false;
    }
    m_state.currentDevice = index;
    m_settings.playback.deviceName = named ? info.name : std::string();
    loadSoundFont();

    // A file comes back at its place without a moment of sound from elsewhere; a stream simply reopens.
    if (path.empty()) return true;
    // Stalled counts as playing, so a stream that was waiting for data resumes on the new device.
    const bool playing = activity == audio::Activity::Playing || activity == audio::Activity::Stalled;
    // With leftClosed given, a network item is not reopened here; the caller gets its path and
    // whether it was playing.
    if (leftClosed && isNetworkItem(path)) {
        *leftClosed = {path, playing};
        return true;
    }
    // A paused file is opened without playing and then put into the paused state, so it keeps its
    // place and makes no sound; a stopped file stays stopped.
    if (openFileAt(path, position, playing ? StartPlaying::Yes : StartPlaying::No) &&
        activity == audio::Activity::Paused) {
        audio::channelPlayPaused(m_state.outputStream);
        m_host.refreshStatus();
    }
    return true;
}

// Only a real device index is accepted, so the default (-1) cannot be chosen here. The name is
// stored again and the settings are saved only after a successful switch.
bool AudioEngine::switchDevice(int index, StreamToReopen* leftClosed) {
    if (index <= 0) return false;
    audio::DeviceInfo info;
    if (!audio::getDeviceInfo(index, info) || !reinitDevice(index, leftClosed)) {
        m_host.speak(Translate("Failed to switch audio device"));
        return false;
    }
    m_settings.playback.deviceName = info.name;
    m_host.saveSettings();
    m_host.speak(Translate("Switched to ") + info.name);
    return true;
}

// The isInitialized guard makes a second call, or the destructor after a failed initialize, do
// nothing. Streams and the processor go before the font, and the font before the layer itself.
void AudioEngine::shutdown() {
    if (!audio::isInitialized()) return;
    freeCurrent();
    m_processors.releaseProcessor();
    if (m_state.soundFont) audio::midiFontFree(m_state.soundFont);
    m_state.soundFont = 0;
    audio::free();
}

// Every open starts from nothing: no handle, tag source, bitrate or mode may survive a failed open
// and point at streams that are gone.
void AudioEngine::resetStreams() {
    // resetStreams only forgets handles and calls nothing in the layer, so the caller must free or
    // release them first.
    m_state.decodeStream = 0;
    m_state.outputStream = 0;
    m_state.tagSource = 0;
    m_state.endSync = m_state.metaSync = m_state.downloadSync = 0;
    m_state.bitrate = 0;
    m_state.variableBitrate = false;
    m_state.isLive = false;
    m_state.openedPath.clear();
    m_volumeDsp = 0;
    // Only audio mode (1) is cleared; video mode (2) is left for leaveVideo.
    if (m_state.mode == 1) m_state.mode = 0;
}

// The end sync is removed and the effects detached while the output stream still exists, before
// the processor release frees it. The tag-source syncs go the same way. The decoding stream is
// freed only when buildOutput did not hand it to the tempo stream and zero it, which avoids
// freeing it twice.
void AudioEngine::freeCurrent() {
    if (m_state.outputStream) {
        if (m_state.endSync) audio::channelRemoveSync(m_state.outputStream, m_state.endSync);
        m_host.detachEffects(m_state.outputStream);
        audio::channelStop(m_state.outputStream);
    }
    if (m_state.tagSource) {
        if (m_state.metaSync) audio::channelRemoveSync(m_state.tagSource, m_state.metaSync);
        if (m_state.downloadSync) audio::channelRemoveSync(m_state.tagSource, m_state.downloadSync);
    }
    // The processor owns the output stream (and, for SoundTouch, the decoding stream with it).
    m_processors.releaseProcessor();
    if (m_state.decodeStream) audio::streamFree(m_state.decodeStream);
    resetStreams();
}

void AudioEngine::closeForOpen() {
    freeCurrent();
}

void AudioEngine::failFileBox(const std::string& path, int error) {
    // With two or more items in the list the box is skipped and the caller moves on.
    if (m_host.playlistCount() >= 2) return;  // a longer list skips unplayable items silently
    m_host.showMessage(
        Translate("Cannot play file:") + "\n" + fileNameOf(path) + "\n\n" + Translate(fileReason(error)),
        "Lirevo", EngineHost::Box::Error);
}

bool AudioEngine::openFile(const std::string& path) {
    return openFileAt(path, std::nullopt, StartPlaying::Yes);
}

// Network items are checked first, so a URL ending in ".mkv" goes to openUrl, not openVideo. The
// position is used only for a local audio file.
bool AudioEngine::openFileAt(const std::string& path, std::optional<double> position, StartPlaying start) {
    if (isNetworkItem(path)) return openUrl(path, false);
    if (isVideoPath(path)) return openVideo(path, start == StartPlaying::Yes);
    if (!beginFileOpen(path)) return false;
    return finishFileOpen(path, audio::openFileSource(path, fileSourceOptions()), position,
                          start == StartPlaying::Yes);
}

// A refused video returns before closeForOpen, so whatever is playing keeps playing. Video mode is
// left before the audio streams are closed.
bool AudioEngine::beginFileOpen(const std::string& path) {
    m_host.handleEvent({EngineEvent::Kind::OpenStarting});

    if (isVideoPath(path)) {
        refuseVideo(path);
        return false;
    }
    if (m_state.mode == 2) leaveVideo();
    closeForOpen();
    return true;
}

// Decided by the extension alone, not by the file's content.
bool AudioEngine::isVideoPath(std::string_view path) {
    return hasExtension(path, kVideoExtensions);
}

// Without the video engine a video cannot play at all: the box says so, the log says why.
void AudioEngine::refuseVideo(const std::string& path) {
    // The detail goes only to the log; the box always gives the same reinstall advice.
    if (m_video != nullptr) {
        const std::string detail = m_video->loadFailureDetail();
        if (!detail.empty()) m_host.logLine("MPV", "video load failure detail: " + detail);
    }
    m_host.showMessage(
        Translate("Cannot play video file:") + "\n" + fileNameOf(path) + "\n\n" +
            Translate("The video playback engine could not be loaded. Please reinstall Lirevo."),
        "Lirevo", EngineHost::Box::Warning);
}

// An unavailable video engine is refused before anything is closed. loading stays true throughout,
// so an end event from the stream being closed is ignored. The host window is shown before
// ensurePlayer, which is given its handle. Each failure undoes the window with leaveVideo and
// clears loading.
bool AudioEngine::openVideo(const std::string& pathOrUrl, bool play) {
    m_host.handleEvent({EngineEvent::Kind::OpenStarting});
    if (m_video == nullptr || !m_video->isAvailable()) {
        refuseVideo(pathOrUrl);
        return false;
    }
    m_state.loading = true;
    closeForOpen();
    const std::int64_t window = m_host.showVideoHost();
    m_state.videoShown = true;
    if (!m_video->ensurePlayer(window)) {
        leaveVideo();
        m_state.loading = false;
        m_host.speak(Translate("Failed to initialize video engine"));
        return false;
    }
    // A file always shows its picture, whatever an online video heard before it asked for.
    if (!isNetworkItem(pathOrUrl)) m_video->setVideoTrackEnabled(true);
    // !play is passed to load, so a video opened without StartPlaying::Yes is not started.
    if (!m_video->load(pathOrUrl, !play)) {
        leaveVideo();
        m_state.loading = false;
        m_host.speak(
            Translate(isNetworkItem(pathOrUrl) ? "Failed to load video URL" : "Failed to load video"));
        return false;
    }
    // The video player gets the unsquared volume and the current mute state, which the audio
    // volume stage never touches.
    m_video->setVolume(volume());
    m_video->setMute(m_muted.load());
    m_state.mode = 2;
    m_state.isLive = false;
    m_state.openedPath = pathOrUrl;
    m_state.loading = false;
    m_host.refreshStatus();
    m_host.refreshTitle();
    return true;
}

void AudioEngine::videoEvent(const VideoEvent& event) {
    // Events carry the load they belong to; one from an earlier load, or any event arriving after
    // video mode was left, is dropped.
    if (!videoActive() || event.load != m_video->currentLoad()) return;  // an earlier file's
    switch (event.kind) {
        case VideoEvent::Kind::Loaded:
            m_host.handleEvent({EngineEvent::Kind::VideoLoaded});
            break;
        case VideoEvent::Kind::LoadFailed: {
            // The path is copied before leaveVideo, so the log and the spoken message still name
            // the failed item.
            const std::string path = m_state.openedPath;
            m_host.logLine("MPV", "video load failed: " + path + ": " + event.detail);
            leaveVideo();
            m_host.speak(
                Translate(isNetworkItem(path) ? "Failed to load video URL" : "Failed to load video"));
            m_host.handleEvent({EngineEvent::Kind::VideoFailed});
            break;
        }
        case VideoEvent::Kind::Ended:
            // The third field is 1 when endOfStreamLoadsOnly is set, the same value the audio end
            // sync sends.
            m_host.handleEvent(
                {EngineEvent::Kind::Ended, 0, endOfStreamLoadsOnly(m_settings.playback) ? 1L : 0L, false});
            break;
    }
    m_host.refreshStatus();
    m_host.refreshTitle();
}

// openedPath is kept, so play can reopen the same video. The host window is hidden only if it was
// shown, and the mode is cleared only when it was video.
void AudioEngine::leaveVideo() {
    if (m_video != nullptr) m_video->stop();
    if (m_state.videoShown) m_host.hideVideoHost();
    m_state.videoShown = false;
    m_state.fullscreen = false;
    if (m_state.mode == 2) m_state.mode = 0;
}

double AudioEngine::videoDuration() const {
    return videoActive() ? m_video->duration() : 0.0;
}

// What the layer's own file opens would use: the SoundFont loaded from the settings (else the
// system's), its voice limit, and sinc interpolation when the MIDI settings ask for it.
audio::FileSourceOptions AudioEngine::fileSourceOptions() const {
    // The font path is passed only when a font actually loaded. maxVoices is clamped: 0 becomes 1
    // and 5000 becomes 1000.
    audio::FileSourceOptions options;
    if (m_state.soundFont) options.soundFont = m_settings.midi.soundFont;
    options.sincInterpolation = m_settings.midi.sincInterp;
    options.maxVoices = std::clamp(m_settings.midi.maxVoices, 1, 1000);
    return options;
}

bool AudioEngine::finishFileOpen(const std::string& path, audio::SourceResult opened,
                                 std::optional<double> position, bool play) {
    m_state.loading = true;
    // A result with neither a source nor an error code counts as kErrFileOpen; when the source
    // exists but stream creation fails, the layer's own error code is used instead.
    const int openError = opened.error != 0 ? opened.error : audio::kErrFileOpen;
    const audio::Handle decoder =
        opened.source
            ? audio::streamCreateFromSource(std::move(opened.source), audio::kFlagDecode | audio::kFlagFloat)
            : 0;
    if (decoder == 0) {
        const int error = opened.source ? audio::errorGetCode() : openError;
        m_state.loading = false;
        failFileBox(path, error);
        return false;
    }
    adoptDecoder(decoder);

    const audio::Handle output = buildOutput(decoder, false, false);
    if (output == 0) {
        // buildOutput zeroes decodeStream only on success, so here it still holds the decoder and
        // must be freed by hand.
        if (m_state.decodeStream) audio::streamFree(m_state.decodeStream);
        resetStreams();
        m_state.loading = false;
        if (m_host.playlistCount() < 2) {
            m_host.showMessage(Translate("Failed to create tempo stream."), "Lirevo", EngineHost::Box::Error);
        }
        return false;
    }
    m_state.openedPath = path;

    const int minutes = m_settings.playback.rememberPosMinutes;
    TempoProcessor* p = m_processors.existing();
    // An explicit position seeks only when it is above 0. Otherwise the remembered position is
    // restored, but only for long files: with rememberPosMinutes 10, a 700 s file (700 ≥ 600)
    // resumes at a saved 300 s. A saved 0 or one past the end is ignored.
    if (position) {
        if (p && *position > 0) p->seek(*position);
    } else if (minutes > 0 && p) {
        const double length = p->length();
        if (length >= minutes * 60.0) {
            const double saved = m_host.savedPosition(path);
            if (saved > 0 && saved < length) p->seek(saved);
        }
    }
    // Play starts only after the seek, so no sound from the start slips out first.
    if (play) audio::channelPlay(output, false);
    m_host.handleEvent({EngineEvent::Kind::Opened, m_state.tagSource});
    m_state.mode = 1;
    m_state.videoShown = false;
    m_state.loading = false;
    m_host.refreshStatus();
    m_host.refreshTitle();
    return true;
}

// The new decoding stream becomes the current one and the source of tags, rate and bitrate.
void AudioEngine::adoptDecoder(audio::Handle decoder) {
    m_state.decodeStream = decoder;
    m_state.tagSource = decoder;
    audio::ChannelInfo info;
    if (audio::channelGetInfo(decoder, info)) {
        if (info.freq > 0) m_state.sourceRate = static_cast<float>(info.freq);
        m_state.variableBitrate = info.variableBitrate;
    }
    float kbps = 0;
    audio::channelGetAttribute(decoder, audio::Attribute::Bitrate, kbps);
    m_state.bitrate = static_cast<int>(kbps);
}

// Wraps the decoding stream in the current processor and prepares the output; 0 on failure, with the
// decoding stream still owned by the caller.
audio::Handle AudioEngine::buildOutput(audio::Handle decoder, bool live, bool forUrl) {
    // URLs always use type 0. Each attempt releases and rebuilds the processor; when the chosen
    // type fails to give a stream, one more try is made with type 0.
    int type = forUrl ? 0 : m_settings.advanced.tempoAlgorithm;
    audio::Handle output = 0;
    for (int attempt = 0; attempt < 2 && output == 0; ++attempt) {
        m_processors.releaseProcessor();
        m_processors.setProcessorType(type);
        TempoProcessor* p = m_processors.currentProcessor();
        if (p) {
            // A live stream gets no tempo, only pitch, and later no rate change either.
            if (!live) p->setTempo(m_params.load(param::kTempo));
            p->setPitch(m_params.load(param::kPitch));
            output = p->createStream(decoder, m_state.sourceRate);
        }
        if (output == 0) {
            m_processors.releaseProcessor();
            if (type == 0) break;
            type = 0;  // fall back to SoundTouch once
        }
    }
    if (output == 0) return 0;

    TempoProcessor* p = m_processors.existing();
    // With algorithm 0 the tempo stream owns the decoder, so it is no longer held here and
    // freeCurrent will not free it.
    if (p->algorithm() == 0) m_state.decodeStream = 0;  // the tempo stream frees it
    m_state.outputStream = output;
    const float rate = m_params.load(param::kRate);
    // The rate scales the playback frequency: rate 1.5 on a 44100 Hz source plays at 66150 Hz.
    if (rate != 1.0f && !live)
        audio::channelSetAttribute(output, audio::Attribute::Freq, rate * m_state.sourceRate);
    if (forUrl) audio::channelSetAttribute(output, audio::Attribute::Buffer, 1.0f);
    // Effects go on first; the volume stage's very low priority still puts it after them, and the
    // end sync needs outputStream already set.
    m_host.attachEffects(output);
    attachVolumeStage();
    installEndSync();
    return output;
}

void AudioEngine::installEndSync() {
    const audio::Handle output = m_state.outputStream;
    // The callback reads m_state when it fires, not when it was installed. Any end arriving while
    // an open is in progress is ignored.
    m_state.endSync =
        audio::channelSetSync(output, audio::SyncType::End, [this](audio::Handle, audio::Handle channel) {
            // An end that belongs to a stream since replaced must not skip the new one.
            if (channel != m_state.outputStream || m_state.loading) return;
            m_host.handleEvent({EngineEvent::Kind::Ended, 0,
                                endOfStreamLoadsOnly(m_settings.playback) ? 1L : 0L,
                                audio::channelCutShort(m_state.tagSource)});
        });
}

audio::UrlSourceOptions AudioEngine::urlSourceOptions() {
    audio::UrlSourceOptions options;
    options.userAgent = kStreamUserAgent;
    // The whole open (connection, TLS, headers, the first data) and later each read must come within it.
    options.timeoutMs = kUrlOpenDeadlineMs;
    options.bufferMs = 10000;
    options.prebufferPercent = 50;
    return options;
}

bool AudioEngine::openUrl(const std::string& url, bool silent) {
    if (!beginUrlOpen(url)) return false;
    return finishUrlOpen(url, audio::openUrlSource(url, urlSourceOptions()), silent);
}

bool AudioEngine::beginUrlOpen(const std::string& url) {
    m_host.handleEvent({EngineEvent::Kind::OpenStarting});
    // A non-web URL is refused before anything closes, so current playback continues.
    if (!isWebUrl(url)) {
        m_host.showMessage(Translate("Only http:// and https:// URLs are supported."), "Lirevo",
                           EngineHost::Box::Warning);
        return false;
    }
    if (m_state.mode == 2) leaveVideo();
    closeForOpen();
    return true;
}

bool AudioEngine::finishUrlOpen(const std::string& url, audio::SourceResult opened, bool silent) {
    m_state.loading = true;
    // urlOpenError is cleared at the start and set only on a failed open, so callers can read why
    // the last attempt failed.
    m_state.urlOpenError = 0;
    const int openError = opened.error != 0 ? opened.error : audio::kErrFileOpen;
    const audio::Handle decoder =
        opened.source
            ? audio::streamCreateFromSource(std::move(opened.source),
                                            audio::kFlagDecode | audio::kFlagFloat | audio::kFlagStatusTags)
            : 0;
    if (decoder == 0) {
        const int error = opened.source ? audio::errorGetCode() : openError;
        m_state.loading = false;
        m_state.urlOpenError = error;
        // The code is always logged, even when silent; only the box depends on silent, and a URL
        // longer than 100 characters is cut to 100 plus "...".
        char line[64];
        std::snprintf(line, sizeof line, "URL load failed: code=%d", error);
        m_host.logLine("AUDIO", line);
        if (!silent) {
            std::string shown = url.size() > 100 ? url.substr(0, 100) + "..." : url;
            m_host.showMessage(
                Translate("Cannot play URL:") + "\n" + shown + "\n\n" + Translate(urlReason(error)), "Lirevo",
                EngineHost::Box::Error);
        }
        return false;
    }
    adoptDecoder(decoder);
    // The meta sync sits on the decoder, which is also the tag source; its callback fires only
    // while that decoder is still current.
    m_state.metaSync =
        audio::channelSetSync(decoder, audio::SyncType::Meta, [this](audio::Handle, audio::Handle channel) {
            if (channel == m_state.tagSource)
                m_host.handleEvent({EngineEvent::Kind::MetadataChanged, channel});
        });
    const std::int64_t length = audio::channelGetLength(decoder);
    // A length of 0 or less, meaning unknown, marks the stream live: no pause, no tempo, no rate,
    // no download sync.
    m_state.isLive = length <= 0;

    m_processors.releaseProcessor();
    m_processors.setProcessorType(0);
    if (!m_processors.currentProcessor()) {
        // The decoder is freed directly, before resetStreams forgets it and the meta sync on it.
        audio::streamFree(decoder);
        resetStreams();
        m_state.loading = false;
        if (!silent)
            m_host.showMessage(Translate("Failed to create tempo processor."), "Lirevo",
                               EngineHost::Box::Error);
        return false;
    }
    const audio::Handle output = buildOutput(decoder, m_state.isLive, true);
    if (output == 0) {
        // buildOutput leaves the decoder with the caller on failure, so it is freed here.
        audio::streamFree(decoder);
        resetStreams();
        m_state.loading = false;
        if (!silent)
            m_host.showMessage(Translate("Failed to create tempo stream for URL."), "Lirevo",
                               EngineHost::Box::Error);
        return false;
    }
    m_state.openedPath = url;
    m_host.handleEvent({EngineEvent::Kind::Opened, m_state.tagSource});
    if (!m_state.isLive) {
        m_state.downloadSync =
            audio::channelSetSync(m_state.tagSource, audio::SyncType::DownloadComplete,
                                  [this](audio::Handle, audio::Handle channel) {
                                      if (channel == m_state.tagSource)
                                          m_host.handleEvent({EngineEvent::Kind::DownloadComplete, channel});
                                  });
    }
    // A URL always starts playing; there is no paused open for streams.
    audio::channelPlay(output, false);
    m_state.mode = 1;
    m_state.loading = false;
    m_host.refreshStatus();
    m_host.refreshTitle();
    return true;
}

// ---- Volume ------------------------------------------------------------------------------------

// The stage stays attached whichever way the volume is applied, so the legacy switch can change
// hands while a stream plays: with the legacy flag the stream's volume attribute carries the gain and
// the stage passes the audio through.
void AudioEngine::attachVolumeStage() {
    // The legacy switch is read from the settings for each new stream; the stage is attached
    // either way.
    m_legacyVolume.store(m_settings.advanced.legacyVolume);
    m_volumeDsp =
        audio::channelSetDSP(m_state.outputStream, &AudioEngine::volumeStage, this, kVolumeStagePriority);
    if (m_legacyVolume.load()) applyLegacyVolume();
}

// The last stage of the chain: gain squared (a natural-sounding curve), silence while muted.
void AudioEngine::volumeStage(audio::Handle, audio::Handle, float* buffer, std::size_t frames, int channels,
                              void* user) {
    // Called by the layer for each buffer, so it reads only atomics and the parameter store. The
    // acquire load pairs with the release stores in setLegacyVolume. Squared gain: volume 0.5
    // gives 0.25, and 2.0 with amplification gives 4.0. At exactly 1 the buffer is left untouched.
    const auto* self = static_cast<const AudioEngine*>(user);
    if (self->m_legacyVolume.load(std::memory_order_acquire)) return;
    const float v = self->m_params.load(param::kVolume);
    const float gain = self->m_muted.load(std::memory_order_relaxed) ? 0.0f : v * v;
    if (gain == 1.0f) return;
    const std::size_t n = frames * static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < n; ++i) buffer[i] *= gain;
}

void AudioEngine::applyLegacyVolume() {
    if (!m_state.outputStream) return;
    const float v = volume();
    // The squared volume goes into the stream's own volume attribute, with 0 while muted.
    audio::channelSetAttribute(m_state.outputStream, audio::Attribute::Volume, m_muted.load() ? 0.0f : v * v);
}

// Each hand-over goes through a moment where both carry the gain (one mixing block a little quieter),
// never one where neither does (a block at full level).
void AudioEngine::setLegacyVolume(bool on) {
    // The setting is stored even when the mode does not change; with no stream open only the flag
    // moves.
    m_settings.advanced.legacyVolume = on;
    if (on == m_legacyVolume.load()) return;
    if (on) {
        // Turning on sets the attribute before the flag; turning off clears the flag before
        // resetting the attribute to 1. In between, the stage and the attribute may both apply the
        // gain, but never neither.
        applyLegacyVolume();
        m_legacyVolume.store(true, std::memory_order_release);
    } else {
        m_legacyVolume.store(false, std::memory_order_release);
        if (m_state.outputStream)
            audio::channelSetAttribute(m_state.outputStream, audio::Attribute::Volume, 1.0f);
    }
}

void AudioEngine::setVolume(float value, Announce announce) {
    // The upper bound is 4 only with amplification allowed, otherwise 1; the volume stage squares
    // the stored value.
    const float upper = m_settings.playback.allowAmplify ? 4.0f : 1.0f;
    value = std::clamp(value, 0.0f, upper);
    m_params.store(param::kVolume, value);
    if (videoActive()) m_video->setVolume(value);
    // A muted player stays silent whatever the volume does.
    if (m_legacyVolume.load()) applyLegacyVolume();
    if (announce == Announce::Yes && m_settings.speech.volume) {
        char text[64];
        // The percentage is rounded: 0.755 gives 75.5 + 0.5 = 76, so "Volume 76%".
        std::snprintf(text, sizeof text, Translate("Volume %d%%").c_str(),
                      static_cast<int>(value * 100.0f + 0.5f));
        m_host.speak(text);
    }
    m_host.refreshStatus();
}

void AudioEngine::volumeUp() {
    // Both steps go through setVolume, so the clamp keeps them in range and each step is spoken.
    setVolume(volume() + m_settings.playback.volumeStep);
}
void AudioEngine::volumeDown() {
    setVolume(volume() - m_settings.playback.volumeStep);
}

void AudioEngine::toggleMute() {
    // The stage reads m_muted on every buffer, so the change takes effect with the next block
    // without touching the stream.
    m_muted.store(!m_muted.load());
    if (videoActive()) m_video->setMute(m_muted.load());
    if (m_legacyVolume.load()) applyLegacyVolume();
    m_host.speak(Translate(m_muted.load() ? "Muted" : "Unmuted"));
    m_host.refreshStatus();
}

void AudioEngine::cycleRepeat() {
    int& mode = m_settings.playback.repeatMode;
    // Modes run 0, 1, 2 and back to 0; the spoken text is indexed by the new mode.
    mode = (mode + 1) % 3;
    static constexpr const char* kTexts[] = {"Repeat off", "Repeat track", "Repeat all"};
    m_host.speak(Translate(kTexts[mode]));
    m_host.saveSettings();  // the repeat mode is kept at once
}

// ---- Transport ---------------------------------------------------------------------------------

audio::Activity AudioEngine::outputActivity() const {
    // When the output plays but the processor's source is stalled waiting for data, Stalled is
    // reported instead of Playing.
    if (!m_state.outputStream) return audio::Activity::Stopped;
    const audio::Activity activity = audio::channelIsActive(m_state.outputStream);
    // The processor's output plays on (silent) while its source waits for data: the source says so.
    const TempoProcessor* p = m_processors.existing();
    if (activity == audio::Activity::Playing && p && p->sourceStream() != 0 &&
        audio::channelIsActive(p->sourceStream()) == audio::Activity::Stalled) {
        return audio::Activity::Stalled;
    }
    return activity;
}

// True when the layer no longer knows the output stream; the stale handles are then forgotten
// without calling the layer on them again.
bool AudioEngine::handleLost() {
    // No output counts as lost. Only a Stopped state together with kErrHandle from that same call
    // marks a handle as gone; a merely stopped stream is not lost.
    if (!m_state.outputStream) return true;
    if (audio::channelIsActive(m_state.outputStream) == audio::Activity::Stopped &&
        audio::errorGetCode() == audio::kErrHandle) {
        m_state.outputStream = 0;
        m_state.decodeStream = 0;
        return true;
    }
    return false;
}

void AudioEngine::play() {
    if (videoActive()) {
        m_video->setPaused(false);
    } else if (m_state.outputStream) {
        if (outputActivity() == audio::Activity::Playing) {
            // Play while already playing restarts the item from the beginning; otherwise the
            // stream resumes.
            if (TempoProcessor* p = m_processors.existing(); p && p->isActive()) p->seek(0);
        }
        audio::channelPlay(m_state.outputStream, false);
    } else if (!m_state.openedPath.empty()) {
        // A copy: the open clears the state it came from before it reads the path.
        const std::string path = m_state.openedPath;
        openFile(path);
    }
    m_host.refreshStatus();
    m_host.refreshTitle();
}

void AudioEngine::pause() {
    if (videoActive()) {
        m_video->setPaused(true);
        m_host.refreshStatus();
        return;
    }
    if (!m_state.outputStream) return;
    // A live stream cannot be paused; playPause stops it instead.
    if (m_state.isLive) {
        m_host.speak(Translate("Cannot pause live stream"));
        return;
    }
    if (!audio::channelPause(m_state.outputStream)) return;
    const int rewindMs = m_settings.playback.rewindOnPauseMs;
    // Rewind happens only after a successful pause and not during a track change or an open: with
    // rewindOnPauseMs 2000 at 10.0 s the position becomes 8.0 s, and never below 0.
    if (rewindMs > 0 && !m_state.changingTrack && !m_state.loading && !handleLost()) {
        TempoProcessor* p = m_processors.existing();
        if (p && p->isActive() && p->length() > 0) {
            p->seek(std::clamp(p->position() - rewindMs / 1000.0, 0.0, p->length()));
        }
    }
    m_host.refreshStatus();
    m_host.refreshTitle();
}

void AudioEngine::playPause() {
    if (videoActive()) {
        m_video->togglePause();
        m_host.refreshStatus();
        return;
    }
    if (!m_state.outputStream) {
        play();
        return;
    }
    // Any state other than Playing, including Stalled, Paused and Stopped, resumes the stream.
    if (outputActivity() == audio::Activity::Playing) {
        if (m_state.isLive) {
            stop();
        } else {
            pause();
        }
    } else {
        audio::channelPlay(m_state.outputStream, false);
        m_host.refreshStatus();
        m_host.refreshTitle();
    }
}

void AudioEngine::stop() {
    if (videoActive()) {
        // Play opens the same video again.
        leaveVideo();
        m_host.refreshStatus();
        m_host.refreshTitle();
        return;
    }
    if (!m_state.outputStream) return;
    // A live stream is freed whole but keeps its path, so play reconnects; a file is stopped and
    // rewound to the start.
    if (m_state.isLive) {
        const std::string path = m_state.openedPath;
        freeCurrent();
        m_state.openedPath = path;  // play opens it again
    } else {
        audio::channelStop(m_state.outputStream);
        if (TempoProcessor* p = m_processors.existing(); p && p->isActive()) p->seek(0);
    }
    m_host.refreshStatus();
    m_host.refreshTitle();
}

void AudioEngine::goToBeginning() {
    seekTo(0);
}

void AudioEngine::seekBy(double seconds) {
    if (videoActive()) {
        m_video->seekRelative(seconds);
        m_host.refreshStatus();
        return;
    }
    // Unlike seekTo, this also waits out a track change and drops handles the layer has lost.
    if (!m_state.outputStream || m_state.changingTrack || m_state.loading) return;
    if (handleLost()) return;
    TempoProcessor* p = m_processors.existing();
    if (!p || !p->isActive()) return;
    const double length = p->length();
    // A length of 0 or less is unknown, and no relative seek is made.
    if (length <= 0) return;
    p->seek(std::clamp(p->position() + seconds, 0.0, length));
    m_host.refreshStatus();
}

void AudioEngine::seekTo(double seconds) {
    if (videoActive()) {
        m_video->seekAbsolute(std::max(0.0, seconds));
        m_host.refreshStatus();
        return;
    }
    if (!m_state.outputStream || m_state.loading) return;
    TempoProcessor* p = m_processors.existing();
    if (!p || !p->isActive()) return;
    const double length = p->length();
    // An unknown length clamps every target to 0.
    p->seek(std::clamp(seconds, 0.0, std::max(0.0, length)));
    m_host.refreshStatus();
}

// Reads the processor's position, which is 0 when nothing is active.
double AudioEngine::currentPosition() const {
    if (videoActive()) return m_video->position();
    TempoProcessor* p = m_processors.existing();
    return p && p->isActive() ? p->position() : 0.0;
}

void AudioEngine::speakTime(double seconds) {
    m_host.speak(formatClock(seconds));
}

void AudioEngine::speakElapsed() {
    if (videoActive()) {
        speakTime(m_video->position());
        return;
    }
    TempoProcessor* p = m_processors.existing();
    if (m_state.outputStream && p && p->isActive()) speakTime(p->position());
}

void AudioEngine::speakRemaining() {
    if (videoActive()) {
        speakTime(std::max(0.0, m_video->duration() - m_video->position()));
        return;
    }
    TempoProcessor* p = m_processors.existing();
    // Clamped at 0 so a position past the reported length is not spoken as negative.
    if (m_state.outputStream && p && p->isActive()) speakTime(std::max(0.0, p->length() - p->position()));
}

void AudioEngine::speakTotal() {
    if (videoActive()) {
        speakTime(m_video->duration());
        return;
    }
    TempoProcessor* p = m_processors.existing();
    if (m_state.outputStream && p && p->isActive()) speakTime(p->length());
}

}  // namespace lirevo
