// The settings file as it sits on disk, edited by hand or by older versions: the input is the file's
// bytes. Every key found is read the ways the settings read values; then one value is written, the
// file saved and read back, as the program does at every start and exit.

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "fuzz_check.h"
#include "settings/ini_file.h"

using namespace lirevo;
using lirevo::fuzz::fuzzCheck;

namespace {

// Keeps a large input from reading every key of every section; the parse itself sees all of it.
constexpr std::size_t kMaxKeysRead = 64;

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
