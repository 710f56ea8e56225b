/*
 * Starts and stops the player's single recording of the output stream. startRecording reads the
 * output handle and its format from the engine, makes a file through startFile from the
 * [Recording] settings, and when a non-WAV encoder fails it tries once more as WAV, showing the
 * warning only after the recording runs. stopRecording builds a one-line report of the path, any
 * write error and the count of dropped blocks. It then either waits for the recorder to finish, or
 * lets the recorder finish on its own thread and posts the report back to the UI thread for the
 * log.
 */
#include "player/recording_control.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "audio/audio_layer.h"
#include "engine/audio_engine.h"
#include "player/player.h"
#include "player/player_view.h"
#include "recording/file_writer.h"
#include "recording/recorder.h"
#include "recording/recording_file.h"
#include "recording/recording_name.h"
#include "settings/app_settings.h"
#include "settings/localization.h"

namespace lirevo {

namespace {

// The warning when a format's encoder cannot start and the recording went to WAV, by format.
constexpr const char* kFallbackTexts[] = {
    "",
    "MP3 encoding failed.\nFalling back to WAV format.",
    "OGG encoding failed.\nFalling back to WAV format.",
    "FLAC encoding failed.\nFalling back to WAV format.",
};

void log(Player& player, const std::string& message) {
    player.view().log("RECORDING", message);
}

// A new file in the folder and the recorder on it; 0, or the errno/AVERROR. A file whose encoder
// did not start is removed again.
int startFile(Player& player, int format, const std::string& folder, const audio::ChannelInfo& info,
              audio::Handle output) {
    const RecordingSettings& settings = player.settings().recording;
    const std::string name = recording::recordingFileName(settings.nameTemplate, format, std::time(nullptr));
    const recording::NewFile file = recording::createRecordingFile(folder, name);
    // On failure file.fd is negative and file.error holds the reason, which is returned unchanged
    // as the result.
    if (file.fd < 0) return file.error;
    const recording::FileSpec spec =
        recording::fileSpecFor(format, info.freq, info.channels, settings.bitrate);
    const int error = player.recorder().start(file.fd, file.path, spec, output);
    // The file just made is removed, with any error ignored, so a failed attempt leaves no file
    // behind in the folder.
    if (error != 0) {
        std::error_code ignored;
        std::filesystem::remove(file.path, ignored);
    }
    return error;
}

}  // namespace

void startRecording(Player& player) {
    PlayerView& view = player.view();
    const audio::Handle output = player.engine().state().outputStream;
    // A zero handle means no output stream exists, so there is nothing to record from.
    if (output == 0) {
        view.speak(Translate("Nothing to record"));
        return;
    }
    audio::ChannelInfo info;
    if (!audio::channelGetInfo(output, info)) {
        view.speak(Translate("Cannot get stream info"));
        return;
    }
    const RecordingSettings& settings = player.settings().recording;
    // A stored format outside 0..3 is clamped to the nearest end, which also keeps the index into
    // kFallbackTexts in range; for example, a stored 7 becomes 3.
    const int format = std::clamp(settings.format, 0, 3);
    const std::string folder = recording::recordingFolder(settings.path);
    int error = startFile(player, format, folder, info, output);
    bool fellBack = false;
    // There is only one retry. When WAV was chosen, or the WAV retry also fails, the user sees the
    // error from the last attempt.
    if (error != 0 && format != recording::kWav) {
        log(player, "cannot start " + std::string(recording::formatExtension(format)) + " (error " +
                        std::to_string(error) + "), trying WAV");
        error = startFile(player, recording::kWav, folder, info, output);
        fellBack = true;
    }
    if (error != 0) {
        log(player, "cannot start (error " + std::to_string(error) + ")");
        char text[256];
        // The translated text is the format string, so every translation must keep exactly one %d
        // for the error code.
        std::snprintf(text, sizeof text, Translate("Failed to start recording (error %d)").c_str(), error);
        view.showMessage(text, "Lirevo", PlayerView::Box::Error);
        return;
    }
    log(player, "started: " + player.recorder().path());
    view.speak(Translate("Recording started"));
    view.refreshStatus();
    // Only once the fallback runs: a recording started by the scheduler at night must not wait
    // for a box nobody answers.
    if (fellBack) view.showMessage(Translate(kFallbackTexts[format]), "Lirevo", PlayerView::Box::Warning);
}

void stopRecording(Player& player, RecordingWait wait) {
    recording::Recorder& recorder = player.recorder();
    if (!recorder.recording()) return;
    // Path and dropped count are copied before stopping, because the report may be built later on
    // the recorder's thread.
    const std::string path = recorder.path();
    const unsigned long long dropped = recorder.droppedBlocks();
    const auto report = [path, dropped](int error) {
        return "stopped: " + path +
               (error != 0 ? " (write error " + std::to_string(error) + ")" : std::string()) +
               (dropped != 0 ? ", " + std::to_string(dropped) + " blocks dropped (ring full)"
                             : std::string());
    };
    if (wait == RecordingWait::Yes) {
        log(player, report(recorder.stop()));
    } else {
        PlayerView& view = player.view();
        // The callback gets the write error on the recorder's thread; the line is built there and
        // carried to the UI thread through post.
        recorder.stopInBackground([&view, report](int error) {
            view.post([&view, line = report(error)] { view.log("RECORDING", line); });
        });
    }
    // The stop is announced at once in both modes, even while a background stop is still finishing
    // the file.
    player.view().speak(Translate("Recording stopped"));
    player.view().refreshStatus();
}

}  // namespace lirevo
