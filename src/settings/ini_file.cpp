/*
 * Parses file bytes into a verbatim preamble and an ordered list of sections whose lines are
 * either key/value entries or text kept as read, and `toText` writes them back in the same order.
 * Two case-folded indexes sit beside that data: `m_sectionIndex` maps a section name to its first
 * section, and each section's `index` maps a key to the position of its first entry. Every getter
 * goes through `findSection`/`findEntry` and so through those indexes. Any change that shifts
 * positions must rebuild or patch the matching index before the next lookup. `load` and `save` are
 * the only calls that touch the disk.
 */
#include "settings/ini_file.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "common/atomic_file.h"
#include "common/text.h"

namespace lirevo {
namespace {

// The file's bytes with every line in UTF-8 ends up in lines, see the header for the encodings.
// UTF-16 is an encoding of the whole file; anything else is decided line by line, so one line in the
// old code page does not turn the UTF-8 of every other line into something else at the next save.
std::string_view utf16AsUtf8(std::string_view bytes, std::string& out) {
    // A UTF-16LE BOM: the rest is decoded as a whole, and the result lives in out, so out must
    // outlive the returned view.
    if (bytes.starts_with("\xFF\xFE")) {
        out = utf16leToUtf8(bytes.substr(2));
        return out;
    }
    // Big-endian UTF-16 is turned into little-endian by swapping each byte pair, which reuses the
    // same decoder; an odd last byte stays unswapped.
    if (bytes.starts_with("\xFE\xFF")) {
        std::string swapped(bytes.substr(2));
        for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
        out = utf16leToUtf8(swapped);
        return out;
    }
    // Otherwise the view points into the caller's bytes, without a copy and without any UTF-8 BOM.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return bytes;
}

// A value read back keeps its content when it is wrapped in quotes: the private-profile functions
// trim blanks around a value and strip one pair of matching quotes.
bool needsQuotes(std::string_view value) {
    if (value.empty()) return false;
    const char first = value.front();
    const char last = value.back();
    if (first == ' ' || first == '\t' || last == ' ' || last == '\t') return true;
    // A value such as `"x"` would lose its quotes on the next read, so it is wrapped again
    // (`""x""`); `unquote` then strips exactly the outer pair.
    return value.size() >= 2 && (first == '"' || first == '\'') && first == last;
}

std::string_view unquote(std::string_view value) {
    // Only a matching pair is stripped: `"a'` and a lone `"` stay as they are.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.front() == value.back()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// One line per value: a line break would start a new key or section.
std::string oneLineValue(std::string_view value) {
    std::string out = sanitizeUtf8(value);
    for (char& c : out) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return out;
}

bool hasLineBreakOrNul(std::string_view name) {
    // The explicit length 3 keeps the NUL in the set; a view built from the bare literal would
    // stop before it.
    return name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool validSectionName(std::string_view name) {
    return !name.empty() && !hasLineBreakOrNul(name) && name.find(']') == std::string_view::npos;
}

bool validKeyName(std::string_view name) {
    // A key starting with '[' would read back as a section header, and one starting with ';' or
    // '#' as a comment.
    return !name.empty() && !hasLineBreakOrNul(name) && name.find('=') == std::string_view::npos &&
           name.front() != '[' && name.front() != ';' && name.front() != '#';
}

bool isBlank(const std::string& line) {
    return trimAscii(line).empty();
}

}  // namespace

void IniFile::Section::reindex() {
    index.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // `try_emplace` keeps the first position of a duplicate key, so lookups find the first
        // entry, as in Windows.
        if (lines[i].isEntry) index.try_emplace(asciiLower(lines[i].key), i);
    }
}

bool IniFile::load(const std::string& path, std::string* err) {
    m_preamble.clear();
    m_sections.clear();
    m_sectionIndex.clear();
    m_path = path;
    std::string bytes;
    if (readWholeFile(path, bytes)) {
        parse(bytes);
        return true;
    }
    // A failed read is only an error when the path exists; `symlink_status` also counts a dangling
    // link as existing, and it sets ec instead of throwing.
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return true;
    if (err) *err = "cannot read " + path;
    return false;
}

void IniFile::parse(std::string_view bytes) {
    m_preamble.clear();
    m_sections.clear();
    m_sectionIndex.clear();
    std::string utf16;
    const std::string_view text = utf16AsUtf8(bytes, utf16);
    std::string withoutNul;
    std::string decoded;
    std::size_t pos = 0;
    // Lines split on '\n'. A final line end adds no empty line: for "a\n", pos reaches the size
    // and the loop ends.
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view raw = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        // A NUL cannot be stored back in a value; drop it rather than cut the line.
        if (raw.find('\0') != std::string_view::npos) {
            withoutNul.clear();
            for (const char c : raw) {
                if (c != '\0') withoutNul += c;
            }
            raw = withoutNul;
        }
        // line may point into decoded, which the next line overwrites, so everything kept below is
        // copied into a `std::string` first.
        const std::string_view line = utf8OrWindows1252(raw, decoded);

        const std::string_view trimmed = trimAscii(line);
        if (trimmed.starts_with('[')) {
            std::string_view name = trimmed.substr(1);
            // The name runs to the first ']', or to the end if there is none. "[ Foo ]x" gives
            // "Foo", and the "x" is gone at the next save.
            name = name.substr(0, name.find(']'));
            m_sections.push_back(Section{std::string(trimAscii(name)), {}, {}});
            continue;
        }
        const auto eq = trimmed.find('=');
        const bool comment = trimmed.starts_with(';') || trimmed.starts_with('#');
        // Everything before the first header, entries included, is kept verbatim.
        if (m_sections.empty()) {
            m_preamble.emplace_back(line);
        } else if (!comment && eq != std::string_view::npos && eq > 0) {
            // The value is trimmed, then one pair of quotes is removed: `k = " a "` stores " a ".
            m_sections.back().lines.push_back(Line{true, std::string(trimAscii(trimmed.substr(0, eq))),
                                                   std::string(unquote(trimAscii(trimmed.substr(eq + 1))))});
        } else {
            m_sections.back().lines.push_back(Line{false, {}, std::string(line)});
        }
    }
    for (Section& s : m_sections) s.reindex();
    reindexSections();
}

void IniFile::reindexSections() {
    m_sectionIndex.clear();
    m_sectionIndex.reserve(m_sections.size());
    for (std::size_t i = 0; i < m_sections.size(); ++i)
        m_sectionIndex.try_emplace(asciiLower(m_sections[i].name), i);
}

std::string IniFile::toText() const {
    // Only a reservation. A header adds 3 for '[', ']' and '\n'; a line adds 4 for '=', two
    // possible quotes and '\n'.
    std::size_t size = 0;
    for (const std::string& line : m_preamble) size += line.size() + 1;
    for (const Section& s : m_sections) {
        size += s.name.size() + 3;
        for (const Line& line : s.lines) size += line.key.size() + line.text.size() + 4;
    }
    std::string out;
    out.reserve(size);
    for (const std::string& line : m_preamble) {
        out += line;
        out += '\n';
    }
    for (const Section& s : m_sections) {
        // The header is rebuilt from the name, so spacing inside the brackets or text after ']' is
        // not preserved.
        out += '[';
        out += s.name;
        out += "]\n";
        for (const Line& line : s.lines) {
            if (line.isEntry) {
                out += line.key;
                out += '=';
                if (needsQuotes(line.text)) {
                    out += '"';
                    out += line.text;
                    out += '"';
                } else {
                    out += line.text;
                }
            } else {
                out += line.text;
            }
            out += '\n';
        }
    }
    return out;
}

bool IniFile::save(const std::string& path, std::string* err) {
    // The file is created with mode 0600. m_path changes only when the write succeeded.
    if (!writeFileAtomically(path, toText(), 0600, err)) return false;
    m_path = path;
    return true;
}

const IniFile::Section* IniFile::findSection(std::string_view name) const {
    const auto it = m_sectionIndex.find(asciiLower(trimAscii(name)));
    return it == m_sectionIndex.end() ? nullptr : &m_sections[it->second];
}

IniFile::Section* IniFile::findSection(std::string_view name) {
    // Casting away const is sound here because this overload is only called on a non-const object.
    return const_cast<Section*>(std::as_const(*this).findSection(name));
}

const IniFile::Line* IniFile::findEntry(std::string_view section, std::string_view key) const {
    const Section* s = findSection(section);
    if (!s) return nullptr;
    const auto it = s->index.find(asciiLower(trimAscii(key)));
    return it == s->index.end() ? nullptr : &s->lines[it->second];
}

bool IniFile::hasSection(std::string_view section) const {
    return findSection(section) != nullptr;
}

bool IniFile::hasKey(std::string_view section, std::string_view key) const {
    return findEntry(section, key) != nullptr;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    const Line* line = findEntry(section, key);
    if (!line) return std::nullopt;
    return line->text;
}

std::string IniFile::getString(std::string_view section, std::string_view key, std::string_view def,
                               std::size_t maxChars) const {
    const Line* line = findEntry(section, key);
    const std::string_view text = line ? std::string_view(line->text) : def;
    // The default is cut to maxChars too.
    return maxChars == kNoLimit ? std::string(text) : truncateUtf8(text, maxChars);
}

int IniFile::getInt(std::string_view section, std::string_view key, int def) const {
    const Line* line = findEntry(section, key);
    if (!line || line->text.empty()) return def;
    // An unparsable value gives 0, not def, while an empty one gives def.
    return parseLeadingInt(line->text).value_or(0);
}

bool IniFile::getBool(std::string_view section, std::string_view key, bool def) const {
    return getInt(section, key, def ? 1 : 0) != 0;
}

float IniFile::getPercent(std::string_view section, std::string_view key, int defPercent) const {
    // "25" gives 0.25f; defPercent goes through the same division, so 50 gives 0.5f.
    return static_cast<float>(getInt(section, key, defPercent)) / 100.0f;
}

double IniFile::getReal(std::string_view section, std::string_view key, double def) const {
    const Line* line = findEntry(section, key);
    if (!line) return def;
    const double v = parseLeadingDouble(line->text);
    // Only a missing key gives def; an infinite or NaN parse result gives 0.
    return std::isfinite(v) ? v : 0.0;
}

bool IniFile::setString(std::string_view section, std::string_view key, std::string_view value) {
    // Trimming comes before validation, so a name of only blanks becomes empty and is rejected.
    section = trimAscii(section);
    key = trimAscii(key);
    if (!validSectionName(section) || !validKeyName(key)) return false;

    Section* s = findSection(section);
    if (!s) {
        // Keep a blank line between sections so a hand reader finds them.
        if (!m_sections.empty() && !m_sections.back().lines.empty() &&
            !isBlank(m_sections.back().lines.back().text)) {
            // The blank line goes at the end of the previous section, so it is written just before
            // the new header.
            m_sections.back().lines.push_back(Line{});
        }
        // The new section gets the position it is about to take; the failed `findSection` above
        // shows that no entry exists for this name yet.
        m_sectionIndex.try_emplace(asciiLower(section), m_sections.size());
        m_sections.push_back(Section{std::string(section), {}, {}});
        // The pointer is taken after `push_back`, so a reallocation cannot leave it dangling.
        s = &m_sections.back();
    }
    const std::string folded = asciiLower(key);
    if (const auto it = s->index.find(folded); it != s->index.end()) {
        // The key keeps the spelling it was first written with; only the value of the first entry
        // changes.
        s->lines[it->second].text = oneLineValue(value);
        return true;
    }
    // A new key goes after the last non-blank line, so the blank line before the next section stays.
    std::size_t at = s->lines.size();
    while (at > 0 && !s->lines[at - 1].isEntry && isBlank(s->lines[at - 1].text)) --at;
    // Example: with lines [a=1, "", ""], at is 1, the new entry takes position 1 and the blanks
    // move to 2 and 3. A non-blank comment line stops the walk.
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at),
                    Line{true, std::string(key), oneLineValue(value)});
    // Only blank lines moved down, and the index holds entries only: it stays valid.
    s->index.emplace(folded, at);
    return true;
}

bool IniFile::setInt(std::string_view section, std::string_view key, int value) {
    return setString(section, key, std::to_string(value));
}

bool IniFile::setBool(std::string_view section, std::string_view key, bool value) {
    return setString(section, key, value ? "1" : "0");
}

bool IniFile::setPercent(std::string_view section, std::string_view key, double value) {
    // Example: 0.254 gives 25.9, stored as 25, while -0.25 gives -24.5, stored as -24. NaN and
    // infinities become 0.
    double scaled = value * 100.0 + 0.5;
    if (!std::isfinite(scaled)) scaled = 0.0;
    // Truncation toward zero, kept inside int so the conversion is defined.
    constexpr double kMax = std::numeric_limits<int>::max();
    constexpr double kMin = std::numeric_limits<int>::min();
    // Out-of-range values are clamped, so 1e12 stores INT_MAX instead of causing an undefined
    // conversion.
    scaled = scaled > kMax ? kMax : (scaled < kMin ? kMin : scaled);
    return setInt(section, key, static_cast<int>(scaled));
}

bool IniFile::setReal(std::string_view section, std::string_view key, double value, int decimals) {
    // A non-finite value is replaced by 0 before formatting, so it is still written with
    // `decimals` digits.
    return setString(section, key, formatFixed(std::isfinite(value) ? value : 0.0, decimals));
}

bool IniFile::removeKey(std::string_view section, std::string_view key) {
    Section* s = findSection(section);
    if (!s) return false;
    const auto it = s->index.find(asciiLower(trimAscii(key)));
    if (it == s->index.end()) return false;
    // Only the first entry of that key goes; a later duplicate becomes visible once the index is
    // rebuilt.
    s->lines.erase(s->lines.begin() + static_cast<std::ptrdiff_t>(it->second));
    // The erase shifted every later line, so every stored position after it is stale.
    s->reindex();
    return true;
}

std::size_t IniFile::removeKeysIf(std::string_view section,
                                  const std::function<bool(std::string_view)>& pred) {
    Section* s = findSection(section);
    if (!s) return 0;
    const std::size_t removed =
        std::erase_if(s->lines, [&](const Line& line) { return line.isEntry && pred(line.key); });
    if (removed > 0) s->reindex();
    return removed;
}

void IniFile::clearSection(std::string_view section) {
    section = trimAscii(section);
    const auto removed =
        std::erase_if(m_sections, [&](const Section& s) { return equalsIgnoreAsciiCase(s.name, section); });
    if (removed > 0) reindexSections();
}

std::vector<std::string> IniFile::sectionNames() const {
    std::vector<std::string> names;
    names.reserve(m_sections.size());
    for (const Section& s : m_sections) names.push_back(s.name);
    return names;
}

std::vector<std::string> IniFile::keyNames(std::string_view section) const {
    std::vector<std::string> names;
    if (const Section* s = findSection(section)) {
        // Duplicate keys are listed each time, but only the first section of that name is read.
        for (const Line& line : s->lines) {
            if (line.isEntry) names.push_back(line.key);
        }
    }
    return names;
}

}  // namespace lirevo
