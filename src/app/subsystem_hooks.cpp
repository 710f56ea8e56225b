#include "app/subsystem_hooks.h"

namespace lirevo::hooks {

void registerFileTypesIfEnabled() {}
void loadGlobalHotkeyList() {}
void cleanExtractorLeftovers() {}
void enforceExtractorCacheLimit() {}
void fillPlaylistFromArguments(const std::vector<std::string>&) {}

void openStore() {}
void setEffectDefaults() {}
void registerGlobalHotkeys() {}
void startUpdateCheck() {}
void startExtractorUpdate() {}
void restorePlaylistState() {}

void unregisterGlobalHotkeys() {}
void stopRecording() {}
void saveResumePosition() {}
void savePlaylistState() {}
void cancelEpisodeDownloads() {}
void closeStore() {}
void shutdownVideoEngine() {}
void clearExtractorCacheIfEnabled() {}

void schedulerTick() {}
std::string tagFieldText(int) { return {}; }

}  // namespace lirevo::hooks
