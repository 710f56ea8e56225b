// Recording what is heard into a file (key R): the file's name and folder from [Recording], the tap
// on the output stream and its encoder (recording/recorder.h), "REC" in the status strip while a file
// is written. A recording that cannot write ends itself, its file readable up to there.

#include "app/command_registry.h"
#include "player/player.h"
#include "player/player_view.h"
#include "player/recording_control.h"
#include "recording/recorder.h"
#include "settings/localization.h"

namespace lirevo {
namespace {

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
        stopRecording(m_player, RecordingWait::No);
        m_player.view().showMessage(Translate("Failed to write file"), "Lirevo", PlayerView::Box::Error);
    }

    void shutdown(ShutdownStep step) override {
        if (step == ShutdownStep::StopInput) stopRecording(m_player, RecordingWait::Yes);
    }

  private:
    void toggleRecording() {
        if (m_player.recorder().recording()) {
            stopRecording(m_player, RecordingWait::No);
        } else {
            startRecording(m_player);
        }
    }

    Player& m_player;
};

}  // namespace

std::unique_ptr<AppModule> makeRecordingModule(const ModuleContext& context) {
    return std::make_unique<RecordingModule>(context);
}

}  // namespace lirevo
