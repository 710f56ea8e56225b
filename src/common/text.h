#pragma once
// Text helpers shared by every subsystem. All program text is UTF-8 in std::string; nothing here
// depends on the process locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lirevo {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);

// Well-formed UTF-8: invalid sequences become U+FFFD, and the text stops at the first NUL byte.
std::string sanitizeUtf8(std::string_view text);

// Appends a Unicode scalar value (not a surrogate, at most U+10FFFF) as UTF-8.
void appendCodePoint(std::string& out, char32_t cp);

// Decodes Windows-1252 bytes (the code page of older Windows text files) into UTF-8.
std::string windows1252ToUtf8(std::string_view bytes);

// Text of unknown encoding from a file or tag: the bytes as they are when they are valid UTF-8, else
// read as Windows-1252. Callers decide per line or per field, never per file, so one stray byte does
// not re-decode the UTF-8 around it. The view points into bytes or into scratch.
std::string_view utf8OrWindows1252(std::string_view bytes, std::string& scratch);
std::string utf8OrWindows1252(std::string_view bytes);

// Decodes UTF-16LE (without BOM) into UTF-8; unpaired surrogates become U+FFFD.
std::string utf16leToUtf8(std::string_view bytes);

// Cuts UTF-8 text to at most maxChars code points without splitting a sequence.
std::string truncateUtf8(std::string_view text, std::size_t maxChars);

// ASCII-only case folding: section and key names compare this way.
std::string asciiLower(std::string_view text);
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool startsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix);

std::string_view trimAscii(std::string_view text);

// "%.<precision>f" in the C locale, whatever the user's locale is ("1.25", never "1,25").
std::string formatFixed(double value, int precision);

// The leading decimal integer (optional blanks and sign, then digits), as the Windows profile
// functions read one; nullopt when no digit follows. Values beyond int range saturate.
std::optional<int> parseLeadingInt(std::string_view text);

// The leading number as strtod reads it in the C locale; 0 when there is none.
double parseLeadingDouble(std::string_view text);

// Drops C0 controls and DEL; tabs and line breaks become blanks. For remote or untrusted text that
// ends up in a title, in speech or in a one-line log entry.
std::string stripControlChars(std::string_view text);

// Text from outside (a file name, a tag, a playlist entry) made fit for speech, a window title or a
// menu: valid UTF-8 sequences are kept, every byte that is not part of one is read on its own as
// Windows-1252 (so a name in an old code page reads as letters, not as replacement marks), and
// control characters (C0, DEL, C1, NUL) become blanks. The file's path itself stays as bytes.
std::string speakable(std::string_view text);

// The text with the credentials of every URL in it hidden ("scheme://user:password@host" becomes
// "scheme://user:***@host", and a lone "scheme://token@host" becomes "scheme://***@host"), for lines
// that go to a log file. Everything else is left as it is.
std::string maskUrlCredentials(std::string_view text);

// The text after the last '/' (the whole text when there is none): the file name of a path or URL.
// A label without its access-key marks: a lone "&" goes, "&&" stays. For naming controls after their labels.
std::string withoutMnemonic(std::string_view text);

std::string fileNameOf(std::string_view path);
// The folder part of a path: "." without a '/', "/" for a file at the root.
std::string folderOf(std::string_view path);

}  // namespace lirevo
