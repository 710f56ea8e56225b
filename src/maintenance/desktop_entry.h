#pragma once
// The texts behind the file-type association on Linux desktops: the shared-mime-info types of each
// registered extension, the program's desktop entry and the edits of mimeapps.list that make it the
// default for those types. Pure functions over text; any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lirevo::maintenance {

inline constexpr std::string_view kDesktopId = "lirevo.desktop";

struct ExtensionTypes {
    std::string_view extension;               // with its dot, lower case
    std::span<const std::string_view> types;  // every type the MIME database gives it (none: unknown there)
};
// One row per extension of the registration list, in its order.
std::span<const ExtensionTypes> extensionTypes();
// The types of the registration list, each once, in the list's order.
std::vector<std::string> registrationMimeTypes();

// The program path as one argument of an Exec line: quoted, with the characters the desktop entry
// rules reserve inside quotes escaped, then escaped again as a string value. Nothing when the path
// cannot be written there at all (a "%", which launchers read as a field code, or a control
// character): such a program is started through a link with a plain name.
std::optional<std::string> execArgument(std::string_view programPath);

// The whole desktop entry; exec is what execArgument gave.
std::string desktopEntryText(std::string_view exec, const std::vector<std::string>& mimeTypes);

// mimeapps.list with our id first in [Default Applications] for each type, the applications it named
// before kept after it; the section is added when missing. Every other line stays byte for byte.
std::string withOurDefaults(std::string_view mimeapps, const std::vector<std::string>& mimeTypes);
// mimeapps.list without our id anywhere in [Default Applications] (a line left with no application
// goes); every line that did not name us stays byte for byte.
std::string withoutOurDefaults(std::string_view mimeapps);

}  // namespace lirevo::maintenance
