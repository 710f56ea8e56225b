// The program's feature modules. A new module is one factory declared and one line in the table.

#include "app/command_registry.h"

namespace lirevo {

// Declared here only so the table below can name them; each definition sits with its module, as
// makeBookmarksModule does in the bookmarks module.
std::unique_ptr<AppModule> makePlaybackModule(const ModuleContext& context);
std::unique_ptr<AppModule> makePlaylistModule(const ModuleContext& context);
std::unique_ptr<AppModule> makeInfoModule(const ModuleContext& context);
std::unique_ptr<AppModule> makeEffectsModule(const ModuleContext& context);
std::unique_ptr<AppModule> makeDevicesModule(const ModuleContext& context);
std::unique_ptr<AppModule> makeBookmarksModule(const ModuleContext& context);
std::unique_ptr<AppModule> makeSongHistoryModule(const ModuleContext& context);
std::unique_ptr<AppModule> makeRadioModule(const ModuleContext& context);
std::unique_ptr<AppModule> makeMprisModule(const ModuleContext& context);
std::unique_ptr<AppModule> makeYouTubeModule(const ModuleContext& context);
std::unique_ptr<AppModule> makeSchedulerModule(const ModuleContext& context);
std::unique_ptr<AppModule> makeRecordingModule(const ModuleContext& context);
std::unique_ptr<AppModule> makePodcastsModule(const ModuleContext& context);
std::unique_ptr<AppModule> makeMaintenanceModule(const ModuleContext& context);
std::unique_ptr<AppModule> makeHotkeysModule(const ModuleContext& context);
std::unique_ptr<AppModule> makeVideoModule(const ModuleContext& context);
std::unique_ptr<AppModule> makeOptionsModule(const ModuleContext& context);

// Builds one module per table entry, in table order, each from the same context; with 17 entries
// the vector holds 17 modules, and that order is the order registerModuleCommands later visits
// them in.
std::vector<std::unique_ptr<AppModule>> makeModules(const ModuleContext& context) {
    using Factory = std::unique_ptr<AppModule> (*)(const ModuleContext&);
    // Function pointers in a static constexpr array: the set is fixed at compile time, and adding
    // a module means one more entry here.
    static constexpr Factory kModules[] = {
        makePlaybackModule, makePlaylistModule,    makeInfoModule,        makeEffectsModule,
        makeDevicesModule,  makeBookmarksModule,   makeSongHistoryModule, makeRadioModule,
        makeMprisModule,    makeYouTubeModule,     makeSchedulerModule,   makeRecordingModule,
        makePodcastsModule, makeMaintenanceModule, makeHotkeysModule,     makeVideoModule,
        makeOptionsModule,
    };
    std::vector<std::unique_ptr<AppModule>> modules;
    for (const Factory make : kModules) modules.push_back(make(context));
    return modules;
}

// Calls registerCommands on each module in span order; the handlers shown capture the module's
// this pointer, so they stay usable only while the modules in the span are alive.
void registerModuleCommands(CommandRegistry& registry, std::span<const std::unique_ptr<AppModule>> modules) {
    for (const auto& module : modules) module->registerCommands(registry);
}

}  // namespace lirevo
