// Recording what is heard into a file (key R): the file's name and folder from [Recording], the tap
// on the output stream and its encoder (recording/recorder.h), "REC" in the status strip while a file
// is written. A recording that cannot write ends itself, its file readable up to there.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "app/command_registry.h"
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

class RecordingModule final : public AppModule {
  public:
    explicit RecordingModule(const ModuleContext& context) : m_player(context.player) {}

    void registerCommands(CommandRegistry& r) override {
        r.add({.id = cmd::ToggleRecording, .help = "Toggle recording", .key = letterKey(19, "R")},
              [this](long) { toggleRecording(); });
    }

    void tick() override {
        recording::Recorder& recorder = m_player.recorder();
        if (!recorder.recording() || recorder.writeError() == 0) return;
        stopRecording(Wait::No);
        m_player.view().showMessage(Translate("Failed to write file"), "Lirevo", PlayerView::Box::Error);
    }

    void shutdown(ShutdownStep step) override {
        if (step == ShutdownStep::StopInput) stopRecording(Wait::Yes);
    }

  private:
    void toggleRecording() {
        if (m_player.recorder().recording()) {
            stopRecording(Wait::No);
        } else {
            startRecording();
        }
    }

    void startRecording() {
        PlayerView& view = m_player.view();
        const audio::Handle output = m_player.engine().state().outputStream;
        if (output == 0) {
            view.speak(Translate("Nothing to record"));
            return;
        }
        audio::ChannelInfo info;
        if (!audio::channelGetInfo(output, info)) {
            view.speak(Translate("Cannot get stream info"));
            return;
        }
        const RecordingSettings& settings = m_player.settings().recording;
        const int format = std::clamp(settings.format, 0, 3);
        const std::string folder = recording::recordingFolder(settings.path);
        int error = startFile(format, folder, info, output);
        bool fellBack = false;
        if (error != 0 && format != recording::kWav) {
            log("cannot start " + std::string(recording::formatExtension(format)) + " (error " +
                std::to_string(error) + "), trying WAV");
            error = startFile(recording::kWav, folder, info, output);
            fellBack = true;
        }
        if (error != 0) {
            log("cannot start (error " + std::to_string(error) + ")");
            char text[256];
            std::snprintf(text, sizeof text, Translate("Failed to start recording (error %d)").c_str(),
                          error);
            view.showMessage(text, "Lirevo", PlayerView::Box::Error);
            return;
        }
        log("started: " + m_player.recorder().path());
        view.speak(Translate("Recording started"));
        view.refreshStatus();
        // Only once the fallback runs: a recording started by the scheduler at night must not wait
        // for a box nobody answers.
        if (fellBack) view.showMessage(Translate(kFallbackTexts[format]), "Lirevo", PlayerView::Box::Warning);
    }

    // A new file in the folder and the recorder on it; 0, or the errno/AVERROR. A file whose encoder
    // did not start is removed again.
    int startFile(int format, const std::string& folder, const audio::ChannelInfo& info,
                  audio::Handle output) {
        const RecordingSettings& settings = m_player.settings().recording;
        const std::string name =
            recording::recordingFileName(settings.nameTemplate, format, std::time(nullptr));
        const recording::NewFile file = recording::createRecordingFile(folder, name);
        if (file.fd < 0) return file.error;
        const recording::FileSpec spec =
            recording::fileSpecFor(format, info.freq, info.channels, settings.bitrate);
        const int error = m_player.recorder().start(file.fd, file.path, spec, output);
        if (error != 0) {
            std::error_code ignored;
            std::filesystem::remove(file.path, ignored);
        }
        return error;
    }

    // Wait::No leaves the end of the file (the encoder's last frames, the sync to the disk) to a thread
    // of the recorder's, so the window never waits on a slow disk; at exit it is waited for.
    enum class Wait { No, Yes };
    void stopRecording(Wait wait) {
        recording::Recorder& recorder = m_player.recorder();
        if (!recorder.recording()) return;
        const std::string path = recorder.path();
        const unsigned long long dropped = recorder.droppedBlocks();
        const auto report = [path, dropped](int error) {
            return "stopped: " + path +
                   (error != 0 ? " (write error " + std::to_string(error) + ")" : std::string()) +
                   (dropped != 0 ? ", " + std::to_string(dropped) + " blocks dropped (ring full)"
                                 : std::string());
        };
        if (wait == Wait::Yes) {
            log(report(recorder.stop()));
        } else {
            PlayerView& view = m_player.view();
            recorder.stopInBackground([&view, report](int error) {
                view.post([&view, line = report(error)] { view.log("RECORDING", line); });
            });
        }
        m_player.view().speak(Translate("Recording stopped"));
        m_player.view().refreshStatus();
    }

    void log(const std::string& message) { m_player.view().log("RECORDING", message); }

    Player& m_player;
};

}  // namespace

std::unique_ptr<AppModule> makeRecordingModule(const ModuleContext& context) {
    return std::make_unique<RecordingModule>(context);
}

}  // namespace lirevo
