// Track information: the keys that speak a tag, the file name or what is playing, and the keys that
// show one in the Tag window.

#include "app/command_registry.h"
#include "app/tag_dialog.h"
#include "player/playback_controller.h"
#include "player/player.h"
#include "tags/track_info.h"

namespace lirevo {
namespace {

class InfoModule final : public AppModule {
  public:
    explicit InfoModule(const ModuleContext& context) : m_context(context) {}

    void registerCommands(CommandRegistry& r) override {
        auto speakInfo = [this](CommandId id, long) {
            if (const auto field = audio::announceCommandField(id)) {
                m_context.player.view().speak(audio::announcement(*field, facts()));
            }
        };
        r.add(cmd::SpeakNowPlaying, [speakInfo](long lParam) { speakInfo(cmd::SpeakNowPlaying, lParam); });
        r.addRange(cmd::SpeakFilename, cmd::SpeakTagLast, speakInfo);
        r.addRange(cmd::ShowTagFirst, cmd::ShowTagLast, [this](CommandId id, long) {
            if (const auto field = audio::tagWindowCommandField(id)) {
                const audio::TagWindowText text = audio::tagWindowText(*field, facts());
                runTagDialog(m_context.window, text.caption, text.value);
            }
        });
    }

  private:
    audio::TrackFacts facts() const { return m_context.player.controller().trackFacts(); }

    ModuleContext m_context;
};

}  // namespace

std::unique_ptr<AppModule> makeInfoModule(const ModuleContext& context) {
    return std::make_unique<InfoModule>(context);
}

}  // namespace lirevo
