// The settings file as it sits on disk, edited by hand or by older versions: the input is the file's
// bytes. Every key found is read the ways the settings read values; the preferences are loaded from
// it, saved and loaded again, as at every start and exit; then one value is written, the file saved
// and read back.

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "fuzz_check.h"
#include "settings/app_settings.h"
#include "settings/ini_file.h"

using namespace lirevo;
using lirevo::fuzz::fuzzCheck;

namespace {

// Keeps a large input from reading every key of every section; the parse itself sees all of it.
constexpr std::size_t kMaxKeysRead = 64;

// True when the file has a section the preferences are read from. The load-save-load round trip costs
// about a millisecond under the sanitizers, and for a file without such a section it only ever
// compares the defaults; skipping those keeps the target fast where it learns something.
bool hasPreferenceSection(const IniFile& ini) {
    static const std::vector<std::string> kSections = [] {
        IniFile written;
        (void)writeSettings(written, AppSettings{}, nullptr);
        return written.sectionNames();
    }();
    for (const std::string& name : ini.sectionNames()) {
        for (const std::string& known : kSections) {
            if (equalsIgnoreAsciiCase(trimAscii(name), known)) return true;
        }
    }
    return false;
}

AppSettings loadedPreferences(const IniFile& ini) {
    AppSettings s;
    loadSettings(ini, s, nullptr);
    loadEffectsAndRecent(ini, s);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    IniFile ini;
    ini.parse(bytes);
    const std::string text = ini.toText();
    fuzzCheck(isValidUtf8(text), "the saved file is well-formed UTF-8");

    std::size_t read = 0;
    for (const std::string& section : ini.sectionNames()) {
        fuzzCheck(ini.hasSection(section), "a listed section is found");
        for (const std::string& key : ini.keyNames(section)) {
            if (++read > kMaxKeysRead) break;
            fuzzCheck(ini.hasKey(section, key), "a listed key is found");
            (void)ini.getString(section, key, "", 511);
            (void)ini.getInt(section, key, 7);
            (void)ini.getPercent(section, key, 50);
            fuzzCheck(std::isfinite(ini.getReal(section, key, 1.5)), "a real value is finite");
        }
    }

    // The preferences as the program reads them (no secret store: a key in clear is read as it is).
    // The first save settles what the file left open (a language chosen at start-up, [DSPParams]
    // written to their decimals, the reverb switch written from the algorithm); from then on a save
    // and a load must give back the same preferences, or a setting would drift a little at every exit.
    if (hasPreferenceSection(ini)) {
        const AppSettings first = loadedPreferences(ini);
        IniFile saved = ini;
        (void)writeSettings(saved, first, nullptr);
        IniFile reopened;
        reopened.parse(saved.toText());
        const AppSettings settled = loadedPreferences(reopened);
        IniFile savedAgain;
        (void)writeSettings(savedAgain, settled, nullptr);
        IniFile reopenedAgain;
        reopenedAgain.parse(savedAgain.toText());
        fuzzCheck(loadedPreferences(reopenedAgain) == settled, "saved preferences read back as they were");
    }

    // A value written by the program and saved reads back as it was stored. The section, key and
    // value come from the input itself, so they reach its awkward corners; names are text, as the
    // program's own names are (the writers store a name's bytes as they are).
    const std::string section = sanitizeUtf8(bytes.substr(0, std::min<std::size_t>(bytes.size(), 12)));
    const std::string key = sanitizeUtf8(bytes.substr(std::min<std::size_t>(bytes.size(), 12), 12));
    const std::string_view value = bytes.substr(std::min<std::size_t>(bytes.size(), 24));
    if (ini.setString(section, key, value)) {
        const auto stored = ini.value(section, key);
        fuzzCheck(stored.has_value(), "a written key is found");
        fuzzCheck(stored->find_first_of("\r\n") == std::string::npos, "a stored value is one line");
        IniFile reread;
        reread.parse(ini.toText());
        fuzzCheck(reread.value(section, key) == stored, "a saved value reads back unchanged");
    }
    (void)ini.setReal("Player", "Volume", static_cast<double>(size) / 7.0, 3);
    (void)ini.setPercent("Player", "Speed", -static_cast<double>(size));
    (void)ini.removeKey(section, key);
    ini.clearSection(section);
    return 0;
}
