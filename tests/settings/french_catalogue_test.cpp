// The French catalogue against the English one, entry by entry: what the toolkit and printf read out
// of a text (shortcut, placeholders, access key) must survive the translation.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "settings/localization.h"

namespace lirevo {
namespace {

struct Entry {
    const char* key;
    const char* text = nullptr;
};

constexpr Entry kEnglish[] = {
#include "resources/lang/en.inc"
};

constexpr Entry kFrench[] = {
#include "resources/lang/fr.inc"
};

// French users hear these in English on purpose (the fallback of Translate).
const std::set<std::string_view> kLeftEnglish = {
    "Preparing download...", "yt-dlp is present but failed to run.\n\nPath: ", "Effects activated"};

std::string textOf(const Entry& entry) {
    return entry.text != nullptr ? entry.text : entry.key;
}

// The later registration of a key wins, as in the tables.
std::map<std::string, std::string> byKey(const Entry* entries, std::size_t count) {
    std::map<std::string, std::string> out;
    for (std::size_t i = 0; i < count; ++i) out[entries[i].key] = textOf(entries[i]);
    return out;
}

// printf conversions ("%d", "%.1f", "%%") and the {name} fields of the recording file-name template,
// in order.
std::vector<std::string> placeholders(const std::string& text) {
    static const std::regex pattern(
        R"(%(?:%|[-+#0]*[0-9]*(?:\.[0-9]+)?(?:hh|h|ll|l|z|j|t|L)?[diouxXeEfFgGaAcsp])|\{[a-z]+\})");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
         ++it)
        out.push_back(it->str());
    return out;
}

// What follows the tab: the toolkit parses it as the item's shortcut.
std::string shortcutPart(const std::string& text) {
    const auto tab = text.find('\t');
    return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

// Access-key markers before the tab ("&&" is a literal ampersand).
int accessKeyCount(const std::string& text) {
    const std::string label = text.substr(0, text.find('\t'));
    int count = 0;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '&') continue;
        if (i + 1 < label.size() && label[i + 1] == '&') {
            ++i;
            continue;
        }
        ++count;
    }
    return count;
}

const std::map<std::string, std::string>& english() {
    static const auto table = byKey(kEnglish, std::size(kEnglish));
    return table;
}

const std::map<std::string, std::string>& french() {
    static const auto table = byKey(kFrench, std::size(kFrench));
    return table;
}

TEST(FrenchCatalogue, EveryEnglishKeyHasAFrenchTextButTheThreeLeftEnglish) {
    for (const auto& [key, text] : english()) {
        SCOPED_TRACE(key);
        EXPECT_EQ(french().contains(key), !kLeftEnglish.contains(key));
    }
}

// A French key that English lacks is a mistyped key: the program would never look it up.
TEST(FrenchCatalogue, EveryFrenchKeyIsAnEnglishKeyAndIsRegisteredOnce) {
    std::set<std::string> seen;
    for (const Entry& entry : kFrench) {
        SCOPED_TRACE(entry.key);
        EXPECT_TRUE(english().contains(entry.key));
        EXPECT_TRUE(seen.insert(entry.key).second) << "registered twice";
    }
}

TEST(FrenchCatalogue, ShortcutsPlaceholdersAndAccessKeysSurvive) {
    for (const auto& [key, frenchText] : french()) {
        const auto english_it = english().find(key);
        if (english_it == english().end()) continue;  // reported above
        const std::string& englishText = english_it->second;
        SCOPED_TRACE(key);
        EXPECT_EQ(shortcutPart(frenchText), shortcutPart(key));
        EXPECT_EQ(placeholders(frenchText), placeholders(englishText));
        EXPECT_EQ(accessKeyCount(frenchText), accessKeyCount(englishText));
        EXPECT_FALSE(frenchText.empty());
    }
}

// The tables hold what the catalogue says: the French interface shows the French text of a key and
// the English text of the keys left English.
TEST(FrenchCatalogue, TheFrenchInterfaceShowsIt) {
    buildTables();
    setLanguage("fr");
    EXPECT_EQ(Translate("&Playlist...\tCtrl+P"), "&Liste de lecture...\tCtrl+P");
    EXPECT_EQ(Translate("Loaded Plugins"), "Formats audio");
    EXPECT_EQ(Translate("Effects activated"), "Effects activated");
    EXPECT_EQ(Translate("Clear all song history?"),
              "Effacer tout l'historique des morceaux\xE2\x80\xAF?");  // U+202F before '?'
    setLanguage("en");
}

// The regular expression above, on the cases that are easy to get wrong.
TEST(FrenchCatalogue, PlaceholderReading) {
    EXPECT_EQ(placeholders("Downloading: %.1f MB / %.1f MB (%d%%)"),
              (std::vector<std::string>{"%.1f", "%.1f", "%d", "%%"}));
    EXPECT_EQ(placeholders("%LOCALAPPDATA%\\Lirevo"), std::vector<std::string>{});
    EXPECT_EQ(placeholders("Tempo (-50 % to +100 %)"), std::vector<std::string>{});
    EXPECT_EQ(placeholders("({year}, {month})"), (std::vector<std::string>{"{year}", "{month}"}));
    EXPECT_EQ(accessKeyCount("Tom && &Jerry\tCtrl+&"), 1);
}

}  // namespace
}  // namespace lirevo
