#pragma once
// Podcast subscriptions exchanged with other programs as OPML files.

#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace lirevo::podcasts {

struct OpmlOutline {
    std::string name;
    std::string xmlUrl;
};

// The exported file's bytes (byte-order mark, LF line ends), subscriptions in the given order.
std::string opmlDocument(const std::vector<Subscription>& subscriptions);

// The feed outlines of an OPML text or file; a file that cannot be read, is empty or is over 10 MiB
// gives none.
std::vector<OpmlOutline> readOpmlText(std::string_view text);
std::vector<OpmlOutline> ReadOpmlFile(const std::string& path);

// What an import did: outlines added, and outlines already subscribed (or not stored).
struct OpmlImportCounts {
    int imported = 0;
    int skipped = 0;
};

// Subscribes to the outlines in one transaction, each with its name and an empty image URL. Naming
// the outlines that have none (from their feeds' titles) is the caller's, before this call.
OpmlImportCounts addOutlines(Store& store, const std::vector<OpmlOutline>& outlines);

}  // namespace lirevo::podcasts
