/*
 * Gives each hook an empty body: every call returns at once with no effect, so callers keep their
 * full start-up, shutdown and timer sequence.
 */
#include "app/subsystem_hooks.h"

namespace lirevo::hooks {

void registerFileTypesIfEnabled() {}
void loadGlobalHotkeyList() {}
void cleanExtractorLeftovers() {}
void enforceExtractorCacheLimit() {}

void registerGlobalHotkeys() {}
void startUpdateCheck() {}
void startExtractorUpdate() {}

void unregisterGlobalHotkeys() {}
void stopRecording() {}
void cancelEpisodeDownloads() {}
void shutdownVideoEngine() {}
void clearExtractorCacheIfEnabled() {}

void schedulerTick() {}

}  // namespace lirevo::hooks
