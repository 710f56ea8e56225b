/*
 * Turns the program's file-type registration into text. A table maps each extension to the
 * shared-mime-info types it may get, and registrationMimeTypes collects those of the registration
 * list. execArgument and desktopEntryText produce the desktop entry. withOurDefaults and
 * withoutOurDefaults rewrite mimeapps.list through editDefaults, which splits the file with
 * linesOf, hands each key line of [Default Applications] to a callback and copies every other line
 * with its original line end. withOurDefaults also uses the end of the first such section, which
 * editDefaults reports, as the place for types that had no line.
 */
#include "maintenance/desktop_entry.h"

#include <algorithm>
#include <array>

#include "playlist/media_extensions.h"

namespace lirevo::maintenance {
namespace {

using Types = std::span<const std::string_view>;

// From shared-mime-info's globs: every type a file of the extension may be given, by name or by its
// contents (an .ogg file is sniffed as audio/x-vorbis+ogg, audio/x-flac+ogg, ...). Types that are not
// media (.mod object files, .ts translation files) are left out.
constexpr std::string_view kMp3[] = {"audio/mpeg"};
constexpr std::string_view kMp2[] = {"audio/mp2", "video/mpeg"};
constexpr std::string_view kWav[] = {"audio/x-wav"};
constexpr std::string_view kOgg[] = {"audio/ogg",         "audio/x-vorbis+ogg", "audio/x-flac+ogg",
                                     "audio/x-speex+ogg", "video/ogg",          "video/x-theora+ogg"};
constexpr std::string_view kOga[] = {"audio/ogg", "audio/x-vorbis+ogg", "audio/x-flac+ogg",
                                     "audio/x-speex+ogg"};
constexpr std::string_view kAiff[] = {"audio/x-aiff"};
constexpr std::string_view kFlac[] = {"audio/flac"};
constexpr std::string_view kAac[] = {"audio/aac"};
constexpr std::string_view kM4a[] = {"audio/mp4"};
constexpr std::string_view kM4b[] = {"audio/x-m4b"};
constexpr std::string_view kM4r[] = {"audio/x-m4r"};
constexpr std::string_view kMp4[] = {"video/mp4"};
constexpr std::string_view kWma[] = {"audio/x-ms-wma"};
constexpr std::string_view kWmv[] = {"video/x-ms-wmv"};
constexpr std::string_view kOpus[] = {"audio/x-opus+ogg", "audio/ogg"};
constexpr std::string_view kWv[] = {"audio/x-wavpack"};
constexpr std::string_view kApe[] = {"audio/x-ape"};
constexpr std::string_view kMidi[] = {"audio/midi"};
constexpr std::string_view kDff[] = {"audio/x-dff"};
constexpr std::string_view kDsf[] = {"audio/x-dsf"};
constexpr std::string_view kMod[] = {"audio/x-mod"};
constexpr std::string_view kS3m[] = {"audio/x-s3m"};
constexpr std::string_view kXm[] = {"audio/x-xm"};
constexpr std::string_view kIt[] = {"audio/x-it"};
constexpr std::string_view kM3u[] = {"audio/x-mpegurl", "application/vnd.apple.mpegurl"};
constexpr std::string_view kPls[] = {"audio/x-scpls"};
constexpr std::string_view kMkv[] = {"video/x-matroska"};
constexpr std::string_view kAvi[] = {"video/x-msvideo"};
constexpr std::string_view kMov[] = {"video/quicktime"};
constexpr std::string_view kWebm[] = {"video/webm"};
constexpr std::string_view kFlv[] = {"video/x-flv"};
constexpr std::string_view kTs[] = {"video/mp2t"};
constexpr std::string_view kMpeg[] = {"video/mpeg"};
constexpr std::string_view kOgv[] = {"video/ogg"};
constexpr std::string_view kThreeGp[] = {"video/3gpp"};
constexpr std::string_view kM4v[] = {"video/mp4"};

// .mp1, .alac, .rmi, .cda and .umx have no type in the MIME database: nothing to register.
constexpr ExtensionTypes kTable[] = {
    {".mp3", kMp3},     {".mp2", kMp2},   {".mp1", {}},     {".wav", kWav},   {".ogg", kOgg},
    {".oga", kOga},     {".aiff", kAiff}, {".aif", kAiff},  {".flac", kFlac}, {".aac", kAac},
    {".m4a", kM4a},     {".m4b", kM4b},   {".m4r", kM4r},   {".mp4", kMp4},   {".wma", kWma},
    {".wmv", kWmv},     {".opus", kOpus}, {".wv", kWv},     {".ape", kApe},   {".alac", {}},
    {".mid", kMidi},    {".midi", kMidi}, {".rmi", {}},     {".kar", kMidi},  {".dff", kDff},
    {".dsf", kDsf},     {".cda", {}},     {".mod", kMod},   {".s3m", kS3m},   {".xm", kXm},
    {".it", kIt},       {".mtm", kMod},   {".umx", {}},     {".m3u", kM3u},   {".m3u8", kM3u},
    {".pls", kPls},     {".mkv", kMkv},   {".avi", kAvi},   {".mov", kMov},   {".webm", kWebm},
    {".flv", kFlv},     {".ts", kTs},     {".m2ts", kTs},   {".vob", kMpeg},  {".ogv", kOgv},
    {".3gp", kThreeGp}, {".mpg", kMpeg},  {".mpeg", kMpeg}, {".m4v", kM4v},
};

// Compared with a header line after spaces and tabs are trimmed, and case-sensitively.
constexpr std::string_view kDefaultSection = "[Default Applications]";

// A line of the file with its end kept apart, so it can be written back exactly.
struct Line {
    std::string_view text;  // without the end
    std::string_view end;   // "\n", "\r\n" or "" for a last line without one
};

// Splits on '\n' and keeps a '\r' before it as part of the end. a\r\nb gives ("a", "\r\n") and
// ("b", ""), and x\n gives only ("x", "\n") with no empty line after it. Empty text gives no
// lines.
std::vector<Line> linesOf(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) {
            lines.push_back({text, {}});
            break;
        }
        const bool cr = nl > 0 && text[nl - 1] == '\r';
        lines.push_back({text.substr(0, cr ? nl - 1 : nl), text.substr(cr ? nl - 1 : nl, cr ? 2 : 1)});
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// Strips only spaces and tabs from both ends, not other whitespace.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A line counts as a header when, trimmed, it starts with [ and ends with ]; the name inside is
// not checked.
bool isGroupHeader(std::string_view line) {
    line = trimmed(line);
    return line.starts_with('[') && line.ends_with(']');
}

// Empty and blank items are dropped: "a.desktop; ;b.desktop;" gives a.desktop and b.desktop.
std::vector<std::string_view> splitList(std::string_view value) {
    std::vector<std::string_view> items;
    while (!value.empty()) {
        const std::size_t semi = value.find(';');
        const std::string_view item = trimmed(value.substr(0, semi));
        if (!item.empty()) items.push_back(item);
        if (semi == std::string_view::npos) break;
        value.remove_prefix(semi + 1);
    }
    return items;
}

// Each item is followed by ';', as values in mimeapps.list are: {a, b} gives "a;b;", and an empty
// list gives "".
std::string joinList(const std::vector<std::string_view>& items) {
    std::string out;
    for (const std::string_view item : items) out.append(item).append(";");
    return out;
}

// A value-initialised LineEdit{} means Keep, which leaves the line byte for byte.
struct LineEdit {
    enum class Action { Keep, Drop, Replace } action = Action::Keep;
    std::string text = {};  // the new line, without its end, for Replace
};

// Walks the file, handing each key line of [Default Applications] to edit (key, value) -> what becomes
// of it; every other line is copied as it is. Returns the new text and, through firstSectionEnd, where
// the first such section ends in it (npos when there is none).
template <class Edit>
std::string editDefaults(std::string_view text, Edit edit, std::size_t* firstSectionEnd) {
    std::string out;
    bool inDefaults = false;
    bool seenDefaults = false;
    if (firstSectionEnd) *firstSectionEnd = std::string::npos;
    for (const Line& line : linesOf(text)) {
        // A header closes the current section. The first time a [Default Applications] section is
        // closed this way, firstSectionEnd records the output length, which is the place just
        // before this header.
        if (isGroupHeader(line.text)) {
            if (inDefaults && firstSectionEnd && *firstSectionEnd == std::string::npos)
                *firstSectionEnd = out.size();
            // Every [Default Applications] section is edited, not only the first; any other header
            // turns editing off.
            inDefaults = trimmed(line.text) == kDefaultSection;
            seenDefaults = seenDefaults || inDefaults;
        } else if (inDefaults && !trimmed(line.text).starts_with('#')) {
            // Lines without '=' are copied as they are. The key is trimmed, but the value is
            // passed as written and left to splitList to trim.
            if (const std::size_t eq = line.text.find('='); eq != std::string_view::npos) {
                const LineEdit change = edit(trimmed(line.text.substr(0, eq)), line.text.substr(eq + 1));
                if (change.action == LineEdit::Action::Drop) continue;
                if (change.action == LineEdit::Action::Replace) {
                    out += change.text;
                    // A replaced line keeps its own end, and a last line that had none gets "\n".
                    out += line.end.empty() ? std::string_view("\n") : line.end;
                    continue;
                }
            }
        }
        out += line.text;
        out += line.end;
    }
    // A first section still open at the end of the file ends at the end of the output.
    if (inDefaults && firstSectionEnd && *firstSectionEnd == std::string::npos) *firstSectionEnd = out.size();
    return out;
}

}  // namespace

std::span<const ExtensionTypes> extensionTypes() {
    return kTable;
}

// Extensions that the table lacks are skipped, and a type already collected is not added again, so
// each type keeps the place where it first appeared. For example, video/mpeg comes in with
// whichever of .mp2, .vob, .mpg or .mpeg the list names first and is not repeated for the others.
std::vector<std::string> registrationMimeTypes() {
    std::vector<std::string> types;
    for (const std::string_view extension : kRegistrationExtensions) {
        const auto row = std::find_if(std::begin(kTable), std::end(kTable),
                                      [&](const ExtensionTypes& r) { return r.extension == extension; });
        if (row == std::end(kTable)) continue;
        for (const std::string_view type : row->types)
            if (std::find(types.begin(), types.end(), type) == types.end()) types.emplace_back(type);
    }
    return types;
}

// A % or a control byte (below 0x20, or 0x7f) makes the path unusable, while bytes from 0x80 up
// pass through. Trace for /a$b: quoting gives "/a\$b", and doubling the backslash then gives
// "/a\\$b".
std::optional<std::string> execArgument(std::string_view programPath) {
    if (programPath.empty()) return std::nullopt;
    std::string quoted = "\"";
    for (const char c : programPath) {
        if (c == '%' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        // Inside double quotes these four take a backslash...
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // ...and, the key being a string, every backslash is then written as two.
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// fileTypesRegistered compares this text byte for byte, so any change here makes installed entries
// count as stale, and they get rewritten. %f asks the launcher for one file per start, and each
// type, like each category, ends with ';'.
std::string desktopEntryText(std::string_view exec, const std::vector<std::string>& mimeTypes) {
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Lirevo\n"
        "GenericName=Media Player\n"
        "Comment=Keyboard-driven media player for screen reader users\n"
        "Exec=";
    text.append(exec).append(" %f\n");
    text += "Terminal=false\nCategories=AudioVideo;Audio;Player;\nMimeType=";
    for (const std::string& type : mimeTypes) text.append(type).append(";");
    text += "\n";
    return text;
}

// A line for one of our types that already names us first stays byte for byte. Otherwise our id is
// moved or added to the front and the other applications keep their order:
// audio/mpeg=vlc.desktop;lirevo.desktop; becomes audio/mpeg=lirevo.desktop;vlc.desktop;. Types
// with no line are added afterwards. When nothing needs changing the text comes back identical,
// which is the equality fileTypesRegistered tests.
std::string withOurDefaults(std::string_view mimeapps, const std::vector<std::string>& mimeTypes) {
    std::vector<bool> present(mimeTypes.size(), false);
    std::size_t sectionEnd = std::string::npos;
    std::string out = editDefaults(
        mimeapps,
        [&](std::string_view key, std::string_view value) {
            const auto it = std::find(mimeTypes.begin(), mimeTypes.end(), key);
            if (it == mimeTypes.end()) return LineEdit{};
            // Marks the type as having a line; when a key appears more than once, each of its
            // lines is edited.
            present[static_cast<std::size_t>(it - mimeTypes.begin())] = true;
            std::vector<std::string_view> apps = splitList(value);
            if (!apps.empty() && apps.front() == kDesktopId) return LineEdit{};
            std::erase(apps, kDesktopId);
            apps.insert(apps.begin(), kDesktopId);
            return LineEdit{LineEdit::Action::Replace, std::string(key) + "=" + joinList(apps)};
        },
        &sectionEnd);
    std::string missing;
    for (std::size_t i = 0; i < mimeTypes.size(); ++i)
        if (!present[i]) missing += mimeTypes[i] + "=" + std::string(kDesktopId) + ";\n";
    if (missing.empty()) return out;
    // Without a section, one is appended at the end, after a blank line when the file has text; an
    // empty file becomes just the header and the new lines.
    if (sectionEnd == std::string::npos) {
        if (!out.empty() && out.back() != '\n') out += '\n';
        if (!out.empty()) out += '\n';
        out += std::string(kDefaultSection) + "\n" + missing;
        return out;
    }
    // Inside the first section, after its last line (which may lack its line end at the file's end).
    if (sectionEnd > 0 && out[sectionEnd - 1] != '\n') {
        out.insert(sectionEnd, "\n");
        ++sectionEnd;
    }
    out.insert(sectionEnd, missing);
    return out;
}

// Removes our id from every key's list, whatever the type, and drops a line that named only us.
// video/mp4=lirevo.desktop; goes, and audio/mpeg=lirevo.desktop;vlc.desktop; becomes
// audio/mpeg=vlc.desktop;. The section header stays even when all of its lines go.
std::string withoutOurDefaults(std::string_view mimeapps) {
    return editDefaults(
        mimeapps,
        [](std::string_view key, std::string_view value) {
            std::vector<std::string_view> apps = splitList(value);
            if (std::find(apps.begin(), apps.end(), kDesktopId) == apps.end()) return LineEdit{};
            std::erase(apps, kDesktopId);
            if (apps.empty()) return LineEdit{LineEdit::Action::Drop};
            return LineEdit{LineEdit::Action::Replace, std::string(key) + "=" + joinList(apps)};
        },
        nullptr);
}

}  // namespace lirevo::maintenance
