#include "podcasts/opml.h"

// Not written yet.
namespace lirevo::podcasts {

std::string opmlDocument(const std::vector<Subscription>&) {
    return {};
}
std::vector<OpmlOutline> readOpmlText(std::string_view) {
    return {};
}
std::vector<OpmlOutline> ReadOpmlFile(const std::string&) {
    return {};
}

}  // namespace lirevo::podcasts
