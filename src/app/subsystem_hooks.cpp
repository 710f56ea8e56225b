#include "app/subsystem_hooks.h"

namespace lirevo::hooks {

void registerFileTypesIfEnabled() {}
void loadGlobalHotkeyList() {}
void cleanExtractorLeftovers() {}
void enforceExtractorCacheLimit() {}
void fillPlaylistFromArguments(const std::vector<std::string>&) {}

// There is no audio engine yet, so there is nothing that could fail to start.
bool initializeAudioEngine() { return true; }
void openStore() {}
void setEffectDefaults() {}
void registerGlobalHotkeys() {}
void playInitialPlaylist() {}
void startUpdateCheck() {}
void startExtractorUpdate() {}
void restorePlaylistState() {}

void stopPlayback() {}
void unregisterGlobalHotkeys() {}
void stopRecording() {}
void saveResumePosition() {}
void savePlaylistState() {}
void cancelEpisodeDownloads() {}
void closeStore() {}
void shutdownVideoEngine() {}
void shutdownAudioEngine() {}
void clearExtractorCacheIfEnabled() {}

void queueOpenRequest(const std::string&) {}
void openUrl(const std::string&) {}
void schedulerTick() {}
std::string tagFieldText(int) { return {}; }

}  // namespace lirevo::hooks
