#pragma once
// The interface language: English and French text tables and the lookup every shown or spoken text
// passes through just before use.
//
// Texts are written in the program as their English source text (the key) and looked up here. Keys
// are compared byte for byte (exact, case-sensitive UTF-8), including the access-key '&' and, for menu
// items, the tab and the shortcut text ("&Open...\tCtrl+O"). A few symbolic keys stand where no source
// text exists ("BTN_OK", "LANG_FRENCH", "KEY_MOD_SHIFT", ...).
//
// Threads: buildTables() runs once at start-up on the UI thread. Translate(), activeLanguage() and
// setLanguage() may then be called from any thread; registerText() is guarded too, but it is meant for
// start-up and tests. Nothing here throws.

#include <cstddef>
#include <string>
#include <string_view>

namespace lirevo {

// A key that neither table knows comes back as itself, cut to this many code points.
inline constexpr std::size_t kMaxUntranslatedChars = 511;

// Stores text under key in the table of lang ("en" or "fr"; any other code is ignored, as are an
// empty key and an empty text). A key registered twice keeps the later text.
void registerText(std::string_view lang, std::string_view key, std::string_view text);

// Registers the English and French catalogues. Idempotent: only the first call registers.
void buildTables();

// The text of key in the active language; else its text in the other language; else the key itself,
// sanitised to well-formed UTF-8 and cut to kMaxUntranslatedChars code points. Returns a value the
// caller owns.
std::string Translate(std::string_view key);

// Translate() for a menu item label as the toolkit reads it back. GTK drops the shortcut text of
// shortcuts it cannot bind (a bare arrow key: "Volume &Up\tUp" reads back as "Volume &Up"), so a label
// without a tab that is no key is matched to the one key that reads label, tab, shortcut; the
// translation of that key is returned without its own shortcut part. Any other label: Translate().
std::string translateMenuLabel(std::string_view label);

// "fr" selects French; any other code selects English.
void setLanguage(std::string_view code);

// "en" or "fr".
std::string activeLanguage();

// "fr" when the user's message locale names French, else "en". Reads LANGUAGE, LC_ALL, LC_MESSAGES
// and LANG from the environment (see messagesLocale).
std::string systemLanguage();

// The locale name that decides the language of messages, as gettext picks it: the first non-empty of
// lcAll, lcMessages and lang (the POSIX order); then, unless that locale is unset or C/POSIX (where
// gettext ignores LANGUAGE too), the first non-empty entry of the colon-separated language list
// (LANGUAGE), which desktop sessions set to the user's preferred interface language.
std::string_view messagesLocale(std::string_view language, std::string_view lcAll,
                                std::string_view lcMessages, std::string_view lang);

// "fr" when the locale name's language part is French ("fr", "fr_FR.UTF-8", "fr_CA@euro", "fr-BE",
// or glibc's alias "french"), else "en".
std::string systemLanguageFromLocale(std::string_view locale);

}  // namespace lirevo
