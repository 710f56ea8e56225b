#pragma once
// What the clipboard holds as playlist items: a copied file list ("text/uri-list", as file managers
// put it) first, else text lines with URLs and paths. UI thread only (it opens the clipboard).

#include <string>
#include <vector>

namespace lirevo {

// The items found; empty when the clipboard cannot be opened or holds nothing playable.
std::vector<std::string> readClipboardMedia();

// The clipboard's text when it is a web address ("http://" or "https://"), else "".
std::string readClipboardWebUrl();

}  // namespace lirevo
