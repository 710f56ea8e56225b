#pragma once
// A feed body in whatever encoding its server sent, made UTF-8 before it is parsed. Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace lirevo::podcasts {

// The body as UTF-8: from its byte-order mark (UTF-8, UTF-16LE, UTF-16BE), else from the NUL pattern
// of an undeclared UTF-16 body, else from the encoding its XML declaration names. UTF-8 or no
// declaration: the bytes as they are (without a UTF-8 mark). A charset that cannot be converted
// leaves the bytes as they are too. The view points into body or into scratch.
std::string_view feedBodyAsUtf8(std::string_view body, std::string& scratch);

// The charset named in the XML declaration at the start of an 8-bit body ("" when none).
std::string declaredCharset(std::string_view body);

// bytes converted from the named charset to UTF-8; nullopt when the charset is unknown. A byte the
// charset does not define becomes U+FFFD.
std::optional<std::string> convertCharset(std::string_view bytes, const std::string& charset);

}  // namespace lirevo::podcasts
