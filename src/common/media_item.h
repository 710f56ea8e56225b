#pragma once
// What an item of the player is: a network address or a local path. Items are UTF-8 text as the
// playlist keeps them; the tests here ignore ASCII case, as users type addresses in any case.

#include <string_view>

namespace lirevo {

// "http://" or "https://": what the stream reader, the clipboard and station lists accept as an address.
bool isWebUrl(std::string_view item);

// Items the engine opens as network streams: a web address or "ftp://". Anything else is a local path.
bool isNetworkItem(std::string_view item);

}  // namespace lirevo
