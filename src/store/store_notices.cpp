/*
 * Turns store outcomes into one-time notices. atStart reports a reset database once. Bookmark and
 * resume-position saves share firstFailure, so whichever write fails first gets the store's
 * notice; later failures give the plain bookmark text or nothing.
 */
#include "store/store_notices.h"

namespace lirevo {

const char* StoreNotices::atStart() {
    if (m_startSaid || m_opened != StoreOpenStatus::ResetAfterDamage) return nullptr;
    m_startSaid = true;
    return kStoreResetText;
}

const char* StoreNotices::addBookmark(Store& store, std::string_view currentItem, double positionSeconds) {
    if (currentItem.empty()) return nullptr;
    if (const char* said = addBookmarkHere(store, currentItem, positionSeconds)) return said;
    const char* notice = firstFailure();
    return notice ? notice : kBookmarkNotAddedText;
}

const char* StoreNotices::saveResumePosition(Store& store, int thresholdMinutes, std::string_view item,
                                             const LoadedStream& stream) {
    if (item.empty() || !isLongEnoughToRemember(thresholdMinutes, stream)) return nullptr;
    if (lirevo::saveResumePosition(store, thresholdMinutes, item, stream)) return nullptr;
    return firstFailure();
}

const char* StoreNotices::firstFailure() {
    if (m_failureSaid) return nullptr;
    m_failureSaid = true;
    // CannotWrite at open explains every later failure; any other status means a write failed on a
    // store that did open.
    return m_opened == StoreOpenStatus::CannotWrite ? kStoreNotWritableText : kStoreWriteFailedText;
}

}  // namespace lirevo
