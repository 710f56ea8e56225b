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

}  // namespace lirevo
