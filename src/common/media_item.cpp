#include "common/media_item.h"

#include "common/text.h"

namespace lirevo {

bool isWebUrl(std::string_view item) {
    return startsWithIgnoreAsciiCase(item, "http://") || startsWithIgnoreAsciiCase(item, "https://");
}

bool isNetworkItem(std::string_view item) {
    return isWebUrl(item) || startsWithIgnoreAsciiCase(item, "ftp://");
}

}  // namespace lirevo
