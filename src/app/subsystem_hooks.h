#pragma once
// The steps of start-up, shutdown and command handling that belong to subsystems still to come.
// Each is called from its place in the sequence and does nothing until its subsystem lands; none of
// them reports work it did not do. As a subsystem arrives, its hook here is replaced by the real call.

namespace lirevo::hooks {

// Before the main window exists.
void registerFileTypesIfEnabled();
void loadGlobalHotkeyList();
void cleanExtractorLeftovers();
void enforceExtractorCacheLimit();

// While the main window is created.
void registerGlobalHotkeys();
void startUpdateCheck();
void startExtractorUpdate();

// Shutdown, in the order the main window runs them.
void unregisterGlobalHotkeys();
void stopRecording();
void cancelEpisodeDownloads();
void shutdownVideoEngine();
void clearExtractorCacheIfEnabled();

// Commands and timers.
void schedulerTick();

}  // namespace lirevo::hooks
