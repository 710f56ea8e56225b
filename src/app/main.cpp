// Process entry: the steps that must run before the toolkit starts (the log, the settings path, the
// single-instance check and hand-over, the language tables and the settings), then the toolkit's own
// start and the main window.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_paths.h"
#include "app/lirevo_app.h"
#include "app/logger.h"
#include "app/single_instance.h"
#include "maintenance/update_install.h"
#include "playlist/media_loading.h"
#include "settings/app_settings.h"
#include "settings/ini_file.h"
#include "settings/localization.h"

namespace {

// The arguments that name an existing file or folder, made absolute so that another process (the
// running player, with its own working folder) finds them too.
std::vector<std::string> existingPathArguments(int argc, char** argv) {
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        struct stat st {};
        if (argv[i][0] == '\0' || ::stat(argv[i], &st) != 0) continue;
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(argv[i], ec);
        paths.push_back(ec ? std::string(argv[i]) : absolute.lexically_normal().string());
    }
    return paths;
}

// The playlist the command line gives, in argument order: a folder contributes its audio files, a
// playlist file its entries, any other file itself.
std::vector<std::string> playlistFromArguments(const std::vector<std::string>& paths) {
    std::vector<std::string> items;
    for (const std::string& path : paths) {
        std::vector<std::string> more = lirevo::itemsForPath(path);
        items.insert(items.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return items;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lirevo;

    // The update helper the closing program starts: it finishes the update and ends, before anything
    // of the player is set up.
    if (argc == 5 && std::string(argv[1]) == "--finish-update")
        return maintenance::runFinishUpdateCommand(argv[2], argv[3], argv[4]);

    // Video embedding and key grabs need GTK's X11 backend (XWayland on a Wayland desktop).
    ::setenv("GDK_BACKEND", "x11", 0);
    // GDK's X11 backend probes GLX when it opens the display, to pick visuals for GL drawing we never
    // do: that alone maps Mesa (and, under a software renderer, LLVM) into the process, some 50 MiB.
    // Video draws through its own engine's context, so the window's toolkit never needs GL.
    ::setenv("GDK_GL", "disable", 0);
    // The audio library would otherwise catch SIGINT and SIGTERM for an event loop we do not run,
    // and the program would not end; the window handles them (handleTerminationSignals).
    ::setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);

    Logger::instance().start(defaultLogPath());
    const std::string iniPath = settingsPath();
    const int allowMultiple = readAllowMultipleInstances(iniPath);
    const std::vector<std::string> files = existingPathArguments(argc, argv);

    auto instance = std::make_unique<SingleInstance>(runtimeFolder());
    if (!instance->acquire() && (allowMultiple == 0 || !files.empty())) {
        if (instance->handOver(handOverMessagesFor(files))) return 0;
        // No player answered: it is still starting or already closing. Carry on as a player of our own.
    }

    buildTables();
    loadSettingsAndLanguage(iniPath);
    std::vector<std::string> startItems = playlistFromArguments(files);

    return runToolkit(argc, argv, std::move(instance), std::move(startItems));
}
