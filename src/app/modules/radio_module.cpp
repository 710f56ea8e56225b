// Internet radio: Ctrl+R opens the radio dialog (favourite stations and the station directories),
// Ctrl+D keeps the stream that is playing as a favourite. The module owns what outlives one opening
// of the dialog: the country list and the threads of searches still running.

#include <memory>

#include "app/command_registry.h"
#include "app/radio_dialog.h"
#include "app/radio_favorites.h"
#include "app/speech_queue.h"
#include "app/station_dialog.h"
#include "engine/audio_engine.h"
#include "player/player.h"
#include "playlist/playlist.h"
#include "radio/country_list.h"
#include "radio/directory_hosts.h"
#include "settings/app_settings.h"
#include "settings/localization.h"
#include "tags/stream_title.h"
#include "tags/tag_reader.h"

namespace lirevo {
namespace {

// Keeps the search jobs, the country list and its listener across openings of the radio dialog.
// Each opening is handed these same three objects, so one opening can use what an earlier one
// started.
class RadioModule final : public AppModule {
  public:
    explicit RadioModule(const ModuleContext& context) : m_context(context) {}

    void registerCommands(CommandRegistry& r) override {
        r.add({.id = cmd::Radio,
               .help = "Radio",
               .key = ctrlKey('R'),
               .menu = Menu::File,
               .order = 130,
               .label = "&Radio...",
               .shortcut = "Ctrl+R"},
              [this](long) { openDialog(); });
        r.add({.id = cmd::AddStreamToFavorites,
               .help = "Add stream to favorites",
               .key = ctrlKey('D'),
               .menu = Menu::File,
               .order = 135,
               .label = "&Add Stream to Favorites...",
               .shortcut = "Ctrl+D"},
              [this](long) { addStreamToFavorites(); });
    }

    // Acts only at the StopInput step, where it stops both the running searches and the country
    // list.
    void shutdown(ShutdownStep step) override {
        if (step != ShutdownStep::StopInput) return;
        m_jobs.shutdown();
        m_countries.shutdown();
    }

  private:
    // The context is built anew at every opening, so currentItem is the playlist item as it was
    // when the dialog opened.
    void openDialog() {
        Player& player = m_context.player;
        RadioDialogContext context{
            .store = player.store(),
            .hosts = radio::hostsFromSettings(player.settings().web),
            .jobs = m_jobs,
            .countries = m_countries,
            .countryListener = m_countryListener,
            .play = [&player](const std::string& url) { play(player, url); },
            .currentItem = player.playlist().currentItem(),
        };
        // The dialog plays a station through the context's play callback, which replaces the
        // playlist.
        runRadioDialog(m_context.window, context);
    }

    // Replaces the playlist with the one stream and plays it from index 0, the same pattern the
    // scheduler's playSource uses.
    static void play(Player& player, const std::string& url) {
        player.playlist().replaceAll({url});
        player.playlist().playIndex(0, true);
    }

    // Any non-empty refusal is spoken and ends the command. The item is dereferenced only after
    // addStreamRefusal has returned an empty string for it.
    void addStreamToFavorites() {
        Player& player = m_context.player;
        const std::optional<std::string> item = player.playlist().currentItem();
        const std::string refusal = addStreamRefusal(item, player.store().listFavorites());
        if (!refusal.empty()) {
            speak(refusal, true);
            return;
        }
        // The station's own name, selected in the dialog: keeping it takes Ctrl+D and Enter.
        std::string name;
        // With no tag source the name stays empty, and the dialog opens with only the stream
        // address filled in.
        if (const audio::Handle tags = player.engine().state().tagSource)
            name = audio::stationName(audio::readTagBlocks(tags));
        // The model writes to the store. The dialog's callback calls add with the fields the user
        // confirms, and "Station added" is spoken only when the dialog returns a truthy result.
        FavoritesModel favorites(player.store());
        const auto added =
            runStationDialog(m_context.window, StationDialogMode::Add, {name, *item},
                             [&favorites](const StationFields& f) { return favorites.add(f.name, f.url); });
        if (added) speak(Translate("Station added"), true);
    }

    ModuleContext m_context;
    RadioJobs m_jobs;
    radio::CountryList m_countries;
    // A single listener is made with the module and passed to every dialog opening.
    std::shared_ptr<CountryListListener> m_countryListener = std::make_shared<CountryListListener>();
};

}  // namespace

std::unique_ptr<AppModule> makeRadioModule(const ModuleContext& context) {
    return std::make_unique<RadioModule>(context);
}

}  // namespace lirevo
