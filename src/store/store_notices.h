#pragma once
// What the window says about the store, each problem once a run: a damaged database that was reset,
// and the first bookmark or resume position that could not be saved. The Add Bookmark command never
// stays silent when there is something to bookmark.
//
// Threads: UI thread only, like the Store. Texts are English source texts: the caller passes them
// through Translate() and speaks them. A null pointer means say nothing.

#include <string_view>

#include "store/resume_positions.h"
#include "store/store.h"

namespace lirevo {

// Spoken texts (translation keys).
inline constexpr const char* kStoreResetText =
    "The bookmarks database was damaged and has been reset; the old file was kept.";
inline constexpr const char* kStoreNotWritableText =
    "Bookmarks and resume positions cannot be saved: the bookmarks database cannot be written.";
inline constexpr const char* kStoreWriteFailedText = "Bookmarks and resume positions could not be saved.";
inline constexpr const char* kBookmarkNotAddedText = "Bookmark not added";

class StoreNotices {
  public:
    // opened is what Store::openOrReset returned at start.
    explicit StoreNotices(StoreOpenStatus opened) : m_opened(opened) {}

    // Once, when the window is up: kStoreResetText after a reset, else nullptr.
    const char* atStart();

    // The Add Bookmark command: adds as addBookmarkHere does. With no current item, nullptr; else
    // kBookmarkAddedText, or on failure the store's notice the first time a write fails and
    // kBookmarkNotAddedText after that.
    const char* addBookmark(Store& store, std::string_view currentItem, double positionSeconds);

    // Saves as saveResumePosition does; the store's notice the first time a write fails, else
    // nullptr (a position not wanted is no failure).
    const char* saveResumePosition(Store& store, int thresholdMinutes, std::string_view item,
                                   const LoadedStream& stream);

  private:
    // The notice for a failed write, the first time only.
    const char* firstFailure();

    StoreOpenStatus m_opened;
    bool m_startSaid = false;
    bool m_failureSaid = false;
};

}  // namespace lirevo
