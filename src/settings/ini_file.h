#pragma once
// The settings file: sections of "key=value" lines, read and written key by key the way the Windows
// private-profile functions do it, so files written by older versions of the program keep working.
//
// - Section and key names compare with ASCII case folding; the first match wins, as in Windows.
// - A missing file, section or key gives the caller's default; setting a key creates its section.
// - The order of sections and keys is kept; comments (';' or '#') and lines we do not understand are
//   written back untouched, so sections owned by other parts of the program survive a save.
// - Text is UTF-8 in memory. `load` accepts UTF-16 with BOM, else decodes line by line: a line that is
//   valid UTF-8 stays as it is (a UTF-8 BOM is skipped), any other line is read as Windows-1252 (the
//   old system code page), so one such line leaves the rest of the file as it was.
// - Loading, lookups and saving cost time in proportion to the file, whatever its number of sections.
//   `save` writes UTF-8 without BOM and "\n" line ends, atomically.
// - Numbers are written and read in the C locale whatever the user's locale is ("1.25", never "1,25").
//
// An IniFile is a plain value: no shared state, no I/O except in load and save. Settings code uses it
// on the UI thread; other owners may use their own instances anywhere.

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lirevo {

class IniFile {
  public:
    static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

    // Replaces the content with the file at path and remembers the path. A missing file is not an
    // error: the content is then empty. Returns false (content empty, err says why) when the file
    // exists but cannot be read; a caller that saves afterwards would otherwise wipe what it holds.
    bool load(const std::string& path, std::string* err = nullptr);

    // Replaces the content with the given file bytes (any of the encodings load accepts).
    void parse(std::string_view bytes);

    // Writes the whole file atomically (temporary file, flush, rename). On failure the old file is
    // untouched and err says why; nothing is logged here, the caller decides.
    bool save(const std::string& path, std::string* err = nullptr);

    // The file as save writes it.
    std::string toText() const;

    // The path given to the last load or save, "" for a file built in memory.
    const std::string& path() const { return m_path; }

    bool hasSection(std::string_view section) const;
    bool hasKey(std::string_view section, std::string_view key) const;

    // The raw value, or nullopt when the key is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // Text: the value cut to maxChars characters (code points), or def when the key is missing.
    std::string getString(std::string_view section, std::string_view key, std::string_view def = {},
                          std::size_t maxChars = kNoLimit) const;

    // Integer: leading decimal digits with optional sign. A missing key or an empty value gives def
    // (as GetPrivateProfileInt does); a value that does not start with a number gives 0.
    int getInt(std::string_view section, std::string_view key, int def) const;

    // Bool: an integer, any non-zero value is on.
    bool getBool(std::string_view section, std::string_view key, bool def) const;

    // Percent: an integer read as value / 100 ("25" -> 0.25). defPercent is in percent.
    float getPercent(std::string_view section, std::string_view key, int defPercent) const;

    // Real: the leading number as strtod reads it in the C locale; a missing key gives def, anything
    // else that is not a finite number (letters, "", "nan", "1e999") gives 0.
    double getReal(std::string_view section, std::string_view key, double def) const;

    // Writers return false only for a name that cannot be stored (empty, a line break, '=' in a key,
    // ']' in a section name). Values are stored on one line: line breaks become blanks, invalid UTF-8
    // becomes U+FFFD and a NUL ends the value.
    bool setString(std::string_view section, std::string_view key, std::string_view value);
    bool setInt(std::string_view section, std::string_view key, int value);
    bool setBool(std::string_view section, std::string_view key, bool value);  // "1" or "0"
    // Stored as the integer value * 100 + 0.5, truncated (0.25 -> "25").
    bool setPercent(std::string_view section, std::string_view key, double value);
    // Stored with exactly `decimals` digits after the point; a non-finite value is stored as 0.
    bool setReal(std::string_view section, std::string_view key, double value, int decimals);

    bool removeKey(std::string_view section, std::string_view key);
    // Removes every entry of the section whose name (as written) pred accepts, in one pass; returns
    // how many went. Removing keys one by one costs a pass over the section each.
    std::size_t removeKeysIf(std::string_view section, const std::function<bool(std::string_view)>& pred);
    // Removes every section of that name with its keys and comments.
    void clearSection(std::string_view section);

    // Names as they stand in the file, in file order.
    std::vector<std::string> sectionNames() const;
    std::vector<std::string> keyNames(std::string_view section) const;

  private:
    struct Line {
        bool isEntry = false;
        std::string key;   // entries: the name as written
        std::string text;  // entries: the value (unquoted); other lines: the line as read
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
        // Folded key name -> index in lines of its first entry.
        std::unordered_map<std::string, std::size_t> index;
        void reindex();
    };

    void reindexSections();
    const Section* findSection(std::string_view name) const;
    Section* findSection(std::string_view name);
    const Line* findEntry(std::string_view section, std::string_view key) const;

    std::vector<std::string> m_preamble;  // lines before the first section header
    std::vector<Section> m_sections;
    // Folded section name -> index in m_sections of its first section.
    std::unordered_map<std::string, std::size_t> m_sectionIndex;
    std::string m_path;
};

}  // namespace lirevo
