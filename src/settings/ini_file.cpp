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

// Decodes the file's bytes to UTF-8 text (see the header for the encodings accepted).
std::string decodeFileBytes(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return sanitizeUtf8(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE")) return utf16leToUtf8(bytes.substr(2));
    if (bytes.starts_with("\xFE\xFF")) {
        std::string swapped(bytes.substr(2));
        for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
        return utf16leToUtf8(swapped);
    }
    if (isValidUtf8(bytes)) return std::string(bytes);
    return windows1252ToUtf8(bytes);
}

// A value read back keeps its content when it is wrapped in quotes: the private-profile functions
// trim blanks around a value and strip one pair of matching quotes.
bool needsQuotes(std::string_view value) {
    if (value.empty()) return false;
    const char first = value.front();
    const char last = value.back();
    if (first == ' ' || first == '\t' || last == ' ' || last == '\t') return true;
    return value.size() >= 2 && (first == '"' || first == '\'') && first == last;
}

std::string_view unquote(std::string_view value) {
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
    return name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool validSectionName(std::string_view name) {
    return !name.empty() && !hasLineBreakOrNul(name) && name.find(']') == std::string_view::npos;
}

bool validKeyName(std::string_view name) {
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
        if (lines[i].isEntry) index.try_emplace(asciiLower(lines[i].key), i);
    }
}

bool IniFile::load(const std::string& path, std::string* err) {
    m_preamble.clear();
    m_sections.clear();
    m_path = path;
    std::string bytes;
    if (readWholeFile(path, bytes)) {
        parse(bytes);
        return true;
    }
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return true;
    if (err) *err = "cannot read " + path;
    return false;
}

void IniFile::parse(std::string_view bytes) {
    m_preamble.clear();
    m_sections.clear();
    const std::string text = decodeFileBytes(bytes);
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto eol = rest.find('\n');
        std::string_view raw = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        // A NUL cannot be stored back in a value; drop it rather than cut the line.
        std::string line;
        line.reserve(raw.size());
        for (const char c : raw) {
            if (c != '\0') line += c;
        }

        const std::string_view trimmed = trimAscii(line);
        if (trimmed.starts_with('[')) {
            std::string_view name = trimmed.substr(1);
            name = name.substr(0, name.find(']'));
            m_sections.push_back(Section{std::string(trimAscii(name)), {}, {}});
            continue;
        }
        Line parsed;
        const auto eq = trimmed.find('=');
        const bool comment = trimmed.starts_with(';') || trimmed.starts_with('#');
        if (!comment && eq != std::string_view::npos && eq > 0 && !m_sections.empty()) {
            parsed.isEntry = true;
            parsed.key = std::string(trimAscii(trimmed.substr(0, eq)));
            parsed.text = std::string(unquote(trimAscii(trimmed.substr(eq + 1))));
        } else {
            parsed.text = std::move(line);
        }
        if (m_sections.empty()) {
            m_preamble.push_back(std::move(parsed.text));
        } else {
            m_sections.back().lines.push_back(std::move(parsed));
        }
    }
    for (Section& s : m_sections) s.reindex();
}

std::string IniFile::toText() const {
    std::string out;
    for (const std::string& line : m_preamble) {
        out += line;
        out += '\n';
    }
    for (const Section& s : m_sections) {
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
    if (!writeFileAtomically(path, toText(), 0600, err)) return false;
    m_path = path;
    return true;
}

const IniFile::Section* IniFile::findSection(std::string_view name) const {
    name = trimAscii(name);
    for (const Section& s : m_sections) {
        if (equalsIgnoreAsciiCase(s.name, name)) return &s;
    }
    return nullptr;
}

IniFile::Section* IniFile::findSection(std::string_view name) {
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
    return maxChars == kNoLimit ? std::string(text) : truncateUtf8(text, maxChars);
}

int IniFile::getInt(std::string_view section, std::string_view key, int def) const {
    const Line* line = findEntry(section, key);
    if (!line || line->text.empty()) return def;
    return parseLeadingInt(line->text).value_or(0);
}

bool IniFile::getBool(std::string_view section, std::string_view key, bool def) const {
    return getInt(section, key, def ? 1 : 0) != 0;
}

float IniFile::getPercent(std::string_view section, std::string_view key, int defPercent) const {
    return static_cast<float>(getInt(section, key, defPercent)) / 100.0f;
}

double IniFile::getReal(std::string_view section, std::string_view key, double def) const {
    const Line* line = findEntry(section, key);
    if (!line) return def;
    const double v = parseLeadingDouble(line->text);
    return std::isfinite(v) ? v : 0.0;
}

bool IniFile::setString(std::string_view section, std::string_view key, std::string_view value) {
    section = trimAscii(section);
    key = trimAscii(key);
    if (!validSectionName(section) || !validKeyName(key)) return false;

    Section* s = findSection(section);
    if (!s) {
        // Keep a blank line between sections so a hand reader finds them.
        if (!m_sections.empty() && !m_sections.back().lines.empty() &&
            !isBlank(m_sections.back().lines.back().text)) {
            m_sections.back().lines.push_back(Line{});
        }
        m_sections.push_back(Section{std::string(section), {}, {}});
        s = &m_sections.back();
    }
    const std::string folded = asciiLower(key);
    if (const auto it = s->index.find(folded); it != s->index.end()) {
        s->lines[it->second].text = oneLineValue(value);
        return true;
    }
    // A new key goes after the last non-blank line, so the blank line before the next section stays.
    std::size_t at = s->lines.size();
    while (at > 0 && !s->lines[at - 1].isEntry && isBlank(s->lines[at - 1].text)) --at;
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
    double scaled = value * 100.0 + 0.5;
    if (!std::isfinite(scaled)) scaled = 0.0;
    // Truncation toward zero, kept inside int so the conversion is defined.
    constexpr double kMax = std::numeric_limits<int>::max();
    constexpr double kMin = std::numeric_limits<int>::min();
    scaled = scaled > kMax ? kMax : (scaled < kMin ? kMin : scaled);
    return setInt(section, key, static_cast<int>(scaled));
}

bool IniFile::setReal(std::string_view section, std::string_view key, double value, int decimals) {
    return setString(section, key, formatFixed(std::isfinite(value) ? value : 0.0, decimals));
}

bool IniFile::removeKey(std::string_view section, std::string_view key) {
    Section* s = findSection(section);
    if (!s) return false;
    const auto it = s->index.find(asciiLower(trimAscii(key)));
    if (it == s->index.end()) return false;
    s->lines.erase(s->lines.begin() + static_cast<std::ptrdiff_t>(it->second));
    s->reindex();
    return true;
}

void IniFile::clearSection(std::string_view section) {
    section = trimAscii(section);
    std::erase_if(m_sections, [&](const Section& s) { return equalsIgnoreAsciiCase(s.name, section); });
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
        for (const Line& line : s->lines) {
            if (line.isEntry) names.push_back(line.key);
        }
    }
    return names;
}

}  // namespace lirevo
