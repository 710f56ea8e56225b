// Track information: the keys that speak a tag, the file name or what is playing, and the keys that
// show one in the Tag window.

#include "app/command_registry.h"
#include "app/tag_dialog.h"
#include "player/playback_controller.h"
#include "player/player.h"
#include "tags/track_info.h"

namespace lirevo {
namespace {

// Holds only a copy of the context and registers commands; there is no start, tick or shutdown
// work, and every handler reads the track facts at the moment of the key press, so nothing is
// cached between presses.
class InfoModule final : public AppModule {
  public:
    explicit InfoModule(const ModuleContext& context) : m_context(context) {}

    void registerCommands(CommandRegistry& r) override {
        // The digit keys speak a tag; with Shift they show it in the Tag window.
        static constexpr CommandRow kSpeakKeys[] = {
            {.id = cmd::SpeakTagFirst, .help = "Speak title tag", .key = plainKey('1')},
            {.id = cmd::SpeakTagFirst + 1, .help = "Speak artist tag", .key = plainKey('2')},
            {.id = cmd::SpeakTagFirst + 2, .help = "Speak album tag", .key = plainKey('3')},
            {.id = cmd::SpeakTagFirst + 3, .help = "Speak year tag", .key = plainKey('4')},
            {.id = cmd::SpeakTagFirst + 4, .help = "Speak track number tag", .key = plainKey('5')},
            {.id = cmd::SpeakTagFirst + 5, .help = "Speak genre tag", .key = plainKey('6')},
            {.id = cmd::SpeakTagFirst + 6, .help = "Speak comment tag", .key = plainKey('7')},
            {.id = cmd::SpeakTagFirst + 7, .help = "Speak bitrate tag", .key = plainKey('8')},
            {.id = cmd::SpeakTagFirst + 8, .help = "Speak duration tag", .key = plainKey('9')},
            {.id = cmd::SpeakFilename, .help = "Speak filename", .key = plainKey('0')},
        };
        // Shift+0 shows the filename as ShowTagFirst + 9, the tenth id after the nine tag fields,
        // whereas the unshifted 0 speaks it through the separate SpeakFilename id.
        static constexpr CommandRow kShowKeys[] = {
            {.id = cmd::ShowTagFirst, .help = "Show title in window", .key = shiftKey('1')},
            {.id = cmd::ShowTagFirst + 1, .help = "Show artist in window", .key = shiftKey('2')},
            {.id = cmd::ShowTagFirst + 2, .help = "Show album in window", .key = shiftKey('3')},
            {.id = cmd::ShowTagFirst + 3, .help = "Show year in window", .key = shiftKey('4')},
            {.id = cmd::ShowTagFirst + 4, .help = "Show track number in window", .key = shiftKey('5')},
            {.id = cmd::ShowTagFirst + 5, .help = "Show genre in window", .key = shiftKey('6')},
            {.id = cmd::ShowTagFirst + 6, .help = "Show comment in window", .key = shiftKey('7')},
            {.id = cmd::ShowTagFirst + 7, .help = "Show bitrate in window", .key = shiftKey('8')},
            {.id = cmd::ShowTagFirst + 8, .help = "Show duration in window", .key = shiftKey('9')},
            {.id = cmd::ShowTagFirst + 9, .help = "Show filename in window", .key = shiftKey('0')},
        };
        // The id is mapped back to a field; an id with no field leaves the optional empty and
        // nothing is spoken. The facts are fetched anew for each press.
        auto speakInfo = [this](CommandId id) {
            if (const auto field = audio::announceCommandField(id)) {
                m_context.player.view().speak(audio::announcement(*field, facts()));
            }
        };
        // Caption and value both come from one facts() call, so they describe the same track; the
        // window is parented to the main window.
        auto showInfo = [this](CommandId id) {
            if (const auto field = audio::tagWindowCommandField(id)) {
                const audio::TagWindowText text = audio::tagWindowText(*field, facts());
                runTagDialog(m_context.window, text.caption, text.value);
            }
        };
        // SpeakNowPlaying has no row in the tables, so it is added by id alone; every handler here
        // ignores its long argument.
        r.add(cmd::SpeakNowPlaying, [speakInfo](long) { speakInfo(cmd::SpeakNowPlaying); });
        // Each lambda captures its own row id by value, so one shared speakInfo serves all ten
        // keys.
        for (const CommandRow& row : kSpeakKeys)
            r.add(row, [speakInfo, id = row.id](long) { speakInfo(id); });
        for (const CommandRow& row : kShowKeys) r.add(row, [showInfo, id = row.id](long) { showInfo(id); });
    }

  private:
    // Returns the controller's current facts by value, so a handler works on a snapshot even if
    // the track changes.
    audio::TrackFacts facts() const { return m_context.player.controller().trackFacts(); }

    ModuleContext m_context;
};

}  // namespace

std::unique_ptr<AppModule> makeInfoModule(const ModuleContext& context) {
    return std::make_unique<InfoModule>(context);
}

}  // namespace lirevo
