// Podcasts: Ctrl+Shift+P opens the Podcasts dialog. The module owns what outlives one opening of the
// dialog: the threads of its fetches and the episode downloads, which go on after the dialog closes
// and are cancelled at exit.

#include <cmath>
#include <memory>

#include "app/command_registry.h"
#include "app/main_frame.h"
#include "app/podcasts_dialog.h"
#include "app/radio_jobs.h"
#include "app/speech_queue.h"
#include "player/player.h"
#include "playlist/playlist.h"
#include "podcasts/episode_downloads.h"
#include "settings/app_settings.h"
#include "tags/chapters.h"

namespace lirevo {
namespace {

class PodcastsModule final : public AppModule {
  public:
    explicit PodcastsModule(const ModuleContext& context)
        : m_context(context), m_downloads([](const podcasts::DownloadFinished& finished) {
              // On a download worker: the summary of a finished batch is said on the UI thread.
              if (finished.summary.empty()) return;
              callOnMainWindow([summary = finished.summary] { speak(summary, true); });
          }) {}

    void registerCommands(CommandRegistry& r) override {
        r.add({.id = cmd::Podcasts,
               .help = "Podcasts",
               .key = ctrlShiftKey('P'),
               .menu = Menu::File,
               .order = 140,
               .label = "Po&dcasts...",
               .shortcut = "Ctrl+Shift+P"},
              [this](long) { openDialog(); });
    }

    void shutdown(ShutdownStep step) override {
        if (step == ShutdownStep::StopInput) m_jobs.shutdown();
        // Joins every transfer; each one removes its part file as it stops (about a second at most).
        if (step == ShutdownStep::WhileStoreOpen) m_downloads.CancelAll();
    }

  private:
    void openDialog() {
        Player& player = m_context.player;
        PodcastsDialogContext context{
            .store = player.store(),
            .searchHost = m_context.player.settings().web.iTunesSearchHost,
            .jobs = m_jobs,
            .downloads = m_downloads,
            .downloadsSettings = player.settings().downloads,
            .play =
                [&player](const std::vector<std::string>& urls,
                          const std::vector<podcasts::PodcastChapter>& chapters) {
                    play(player, urls, chapters);
                },
        };
        runPodcastsDialog(m_context.window, context);
    }

    static void play(Player& player, const std::vector<std::string>& urls,
                     const std::vector<podcasts::PodcastChapter>& chapters) {
        if (urls.empty()) return;
        audio::ChapterList list;
        for (const podcasts::PodcastChapter& chapter : chapters) {
            if (!std::isfinite(chapter.startTime) || chapter.startTime < 0) continue;
            if (list.size() >= audio::kMaxChapters) break;
            list.push_back({chapter.startTime, chapter.title});
        }
        if (!list.empty()) player.chapters().setProvidedChapters(std::move(list));
        player.playlist().replaceAll(urls);
        player.playlist().playIndex(0, true);
    }

    ModuleContext m_context;
    RadioJobs m_jobs;
    podcasts::EpisodeDownloadQueue m_downloads;
};

}  // namespace

std::unique_ptr<AppModule> makePodcastsModule(const ModuleContext& context) {
    return std::make_unique<PodcastsModule>(context);
}

}  // namespace lirevo
