#pragma once
// file:// URIs, as file managers put them on the clipboard and other players write them into
// playlists. Pure text functions, callable from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace lirevo {

// "file:///a/b%20c.mp3" or "file://localhost/a/b%20c.mp3" (scheme in any case) -> "/a/b c.mp3".
// nullopt for another host, a relative form, a malformed escape, or an escape giving NUL.
std::optional<std::string> fileUriToPath(std::string_view uri);

// An absolute path as a file URI: bytes outside the unreserved set and '/' are percent-encoded.
std::string pathToFileUri(std::string_view path);

bool startsWithFileScheme(std::string_view text);

// An item as one line of a text file (playlists, the saved list): kept as it is unless reading the
// line back would change it (control characters, leading or trailing blanks); then a local path
// becomes a file URI and a URL has those bytes percent-encoded.
std::string itemToLine(std::string_view item);
// The reverse for lines we wrote: a file URI becomes its path ("" when malformed); anything else is
// the item itself.
std::string itemFromLine(std::string_view line);

}  // namespace lirevo
