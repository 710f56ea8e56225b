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

}  // namespace lirevo::podcasts
