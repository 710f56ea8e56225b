#include "settings/localization.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace lirevo {
namespace {

// The tables are process-wide: every test builds them (idempotent) and leaves English active. Tests
// that register texts of their own use keys no catalogue holds.
class LocalizationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        buildTables();
        setLanguage("en");
    }
    void TearDown() override { setLanguage("en"); }
};

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

TEST_F(LocalizationTest, UnknownKeysComeBackAsThemselvesCutAndSanitised) {
    const std::string ascii600 = repeat("a", 600);
    const std::string euro600 = repeat("\xE2\x82\xAC", 600);  // U+20AC, three bytes each
    struct Case {
        const char* name;
        std::string key;
        std::string expected;
    };
    const Case cases[] = {
        {"missing key", "No such text anywhere", "No such text anywhere"},
        {"empty key", "", ""},
        {"case differs from a known key", "&file", "&file"},
        {"trailing blank differs", "Muted ", "Muted "},
        {"exactly 511", repeat("b", 511), repeat("b", 511)},
        {"ascii cut to 511", ascii600, repeat("a", 511)},
        {"multi-byte cut to 511 code points", euro600, repeat("\xE2\x82\xAC", 511)},
        {"invalid byte replaced", "bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"invalid bytes count as characters when cut", repeat("\xFF", 600), repeat("\xEF\xBF\xBD", 511)},
        {"embedded NUL ends the key", std::string("ab\0cd", 5), "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* lang : {"en", "fr"}) {
            SCOPED_TRACE(lang);
            setLanguage(lang);
            EXPECT_EQ(Translate(c.key), c.expected);
        }
    }
}

TEST_F(LocalizationTest, EnglishCatalogueHoldsItsTexts) {
    struct Case {
        std::string_view key;
        std::string_view english;
    };
    const Case cases[] = {
        // Keys that map to themselves, chosen for the characters that are easy to get wrong.
        {"&File", "&File"},
        {"&Open...\tCtrl+O", "&Open...\tCtrl+O"},
        {"O&ptions...\tCtrl+,", "O&ptions...\tCtrl+,"},
        {"Play/Pause\tSpace", "Play/Pause\tSpace"},
        {"&Manual\tF1", "&Manual\tF1"},
        {"&Allow volume above 100%", "&Allow volume above 100%"},
        {"Downloading: %.1f MB / %.1f MB (%d%%)", "Downloading: %.1f MB / %.1f MB (%d%%)"},
        {"MP3 encoding failed.\nFalling back to WAV format.",
         "MP3 encoding failed.\nFalling back to WAV format."},
        {"If a YouTube video still fails, check the log file at:\n",
         "If a YouTube video still fails, check the log file at:\n"},
        {"yt-dlp not found.\n\nLirevo looks for it in:\n  - %LOCALAPPDATA%\\Lirevo\\yt-dlp.exe\n"
         "  - <install>\\lib\\yt-dlp.exe\n  - system PATH",
         "yt-dlp not found.\n\nLirevo looks for it in:\n  - %LOCALAPPDATA%\\Lirevo\\yt-dlp.exe\n"
         "  - <install>\\lib\\yt-dlp.exe\n  - system PATH"},
        {"Alt+Up/Down: Move  |  Delete: Remove  |  Enter: Play  |  Ctrl+V: Paste  |  Esc: Close",
         "Alt+Up/Down: Move  |  Delete: Remove  |  Enter: Play  |  Ctrl+V: Paste  |  Esc: Close"},
        {"Unsubscribe from \"", "Unsubscribe from \""},
        {" moved below ", " moved below "},
        {"Switched to ", "Switched to "},
        {"Get an API key from: console.cloud.google.com", "Get an API key from: console.cloud.google.com"},
        {"http://example.com:8000/radio.mp3", "http://example.com:8000/radio.mp3"},
        {"https://example.com/feed.xml", "https://example.com/feed.xml"},
        {"Effects activated", "Effects activated"},
        {"...", "..."},
        // Keys whose English text differs from the key.
        {"Loaded Plugins", "Audio formats"},
        {"Failed to initialize BASS audio library.",
         "Audio could not be initialized. Please reinstall Lirevo."},
        {"Could not open readme.txt. Make sure the docs folder is present alongside Lirevo.exe.",
         "The readme could not be opened. Please reinstall Lirevo."},
        {"Could not open the manual. Make sure the docs folder is present alongside Lirevo.exe.",
         "The manual could not be opened. Please reinstall Lirevo."},
        {"Failed to start recording (error %d)", "Recording could not be started."},
        {"(Uses strftime format: %Y=year, %m=month, %d=day, %H=hour, %M=min, %S=sec)",
         "(Available: {year}, {month}, {day}, {hour}, {minute}, {second})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        EXPECT_EQ(Translate(c.key), c.english);
    }
}

TEST_F(LocalizationTest, SymbolicKeysInBothLanguages) {
    struct Case {
        std::string_view key;
        std::string_view english;
        std::string_view french;
    };
    const Case cases[] = {
        {"BTN_OK", "OK", "OK"},
        {"BTN_CANCEL", "Cancel", "Annuler"},
        {"BTN_CLOSE", "Close", "Fermer"},
        {"BTN_SAVE", "Save", "Enregistrer"},
        {"BTN_DELETE", "Delete", "Supprimer"},
        {"BTN_ADD", "Add", "Ajouter"},
        {"BTN_EDIT", "Edit", "Modifier"},
        {"BTN_REMOVE", "Remove", "Retirer"},
        {"BTN_YES", "Yes", "Oui"},
        {"BTN_NO", "No", "Non"},
        {"BTN_BROWSE", "Browse...", "Parcourir..."},
        {"LANG_ENGLISH", "English", "Anglais"},
        {"LANG_FRENCH", "French",
         "Fran\xC3\xA7"
         "ais"},
        {"KEY_MOD_CTRL", "Ctrl", "Ctrl"},
        {"KEY_MOD_SHIFT", "Shift", "Maj"},
        {"KEY_MOD_ALT", "Alt", "Alt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        setLanguage("en");
        EXPECT_EQ(Translate(c.key), c.english);
        setLanguage("fr");
        EXPECT_EQ(Translate(c.key), c.french);
    }
}

// The keyboard-help prefix is built from the modifier names, each followed by '+'.
TEST_F(LocalizationTest, ModifierPrefixFollowsTheLanguage) {
    auto prefix = [] { return Translate("KEY_MOD_CTRL") + "+" + Translate("KEY_MOD_SHIFT") + "+"; };
    EXPECT_EQ(prefix(), "Ctrl+Shift+");
    setLanguage("fr");
    EXPECT_EQ(prefix(), "Ctrl+Maj+");
}

TEST_F(LocalizationTest, FrenchFallsBackToEnglishPerKey) {
    setLanguage("fr");
    EXPECT_EQ(Translate("Effects activated"), "Effects activated");
    // An English text of its own is what a French user sees until the French catalogue has the key
    // (every catalogue key with such a text has a French one now, hence a key of the test's own).
    registerText("en", "test-only: own English text", "Own English text");
    EXPECT_EQ(Translate("test-only: own English text"), "Own English text");

    registerText("fr", "test-only: fr entry",
                 "entr\xC3\xA9"
                 "e");
    registerText("en", "test-only: fr entry", "entry");
    EXPECT_EQ(Translate("test-only: fr entry"),
              "entr\xC3\xA9"
              "e");
    setLanguage("en");
    EXPECT_EQ(Translate("test-only: fr entry"), "entry");

    // And the other way: a key with only a French text shows it in the English interface too.
    registerText("fr", "test-only: french only", "seulement");
    EXPECT_EQ(Translate("test-only: french only"), "seulement");
}

// GTK reads a menu label back without a shortcut it cannot bind, a bare arrow key ("Seek &Backward\tLeft"
// as "Seek &Backward"). The cases use a menu text of their own, registered as the catalogue would.
TEST_F(LocalizationTest, MenuLabelsReadBackWithoutTheirShortcut) {
    registerText("en", "test-only: Volume &Up\tUp", "test-only: Volume &Up\tUp");
    registerText("fr", "test-only: Volume &Up\tUp", "&Augmenter le volume\tHaut");
    registerText("fr", "test-only: &Item\tCtrl+1", "test-only: &Article\tCtrl+1");
    registerText("en", "test-only: Twin\tF2", "test-only: Twin\tF2");
    registerText("en", "test-only: Twin\tF3", "test-only: Twin\tF3");
    struct Case {
        std::string_view label;
        std::string_view french;
        std::string_view english;
    };
    const Case cases[] = {
        {"test-only: Volume &Up", "&Augmenter le volume", "test-only: Volume &Up"},
        {"test-only: Volume &Up\tUp", "&Augmenter le volume\tHaut", "test-only: Volume &Up\tUp"},
        {"Seek &Backward", "Recul&er", "Seek &Backward"},
        // An exact key wins over a shortcut-bearing one ("Fullscreen" and "Fullscreen\tF11").
        {"Fullscreen",
         "Plein \xC3\xA9"
         "cran",
         "Fullscreen"},
        {"test-only: &Item", "test-only: &Article", "test-only: &Article"},
        // Two keys differ only by their shortcut: the label alone cannot tell them apart.
        {"test-only: Twin", "test-only: Twin", "test-only: Twin"},
        // Only a whole label before the tab matches, not a prefix of one.
        {"test-only: Volume &U", "test-only: Volume &U", "test-only: Volume &U"},
        {"Not a menu label", "Not a menu label", "Not a menu label"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label));
        setLanguage("fr");
        EXPECT_EQ(translateMenuLabel(c.label), c.french);
        setLanguage("en");
        EXPECT_EQ(translateMenuLabel(c.label), c.english);
    }
    registerText("fr", "test-only: Volume &Up\tUp", "test-only: Volume &Up\tUp");
}

TEST_F(LocalizationTest, RegistrationRules) {
    registerText("en", "test-only: twice", "first");
    registerText("en", "test-only: twice", "second");
    EXPECT_EQ(Translate("test-only: twice"), "second");

    // Other codes, an empty key or an empty text register nothing.
    registerText("de", "test-only: german", "Deutsch");
    registerText("EN", "test-only: german", "upper-case code");
    registerText("", "test-only: german", "no code");
    EXPECT_EQ(Translate("test-only: german"), "test-only: german");
    registerText("en", "", "empty key");
    EXPECT_EQ(Translate(""), "");
    registerText("en", "test-only: blank", "");
    EXPECT_EQ(Translate("test-only: blank"), "test-only: blank");

    // A registered text that is not UTF-8 is stored sanitised, so Translate never returns bad bytes.
    registerText("en", "test-only: bad text", "x\xC0y");
    EXPECT_EQ(Translate("test-only: bad text"), "x\xEF\xBF\xBDy");

    // Building again does not re-register the catalogues over later registrations.
    registerText("en", "Muted", "Silenced");
    buildTables();
    EXPECT_EQ(Translate("Muted"), "Silenced");
    registerText("en", "Muted", "Muted");
}

TEST_F(LocalizationTest, SetLanguageAcceptsOnlyFrench) {
    struct Case {
        std::string_view code;
        std::string_view active;
    };
    const Case cases[] = {
        {"fr", "fr"}, {"en", "en"}, {"", "en"}, {"FR", "en"}, {"fr_FR", "en"}, {"de", "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code));
        setLanguage("fr");
        setLanguage(c.code);
        EXPECT_EQ(activeLanguage(), c.active);
    }
}

TEST(SystemLanguageTest, LanguageFromLocaleName) {
    struct Case {
        std::string_view locale;
        std::string_view language;
    };
    const Case cases[] = {
        {"fr", "fr"},          {"fr_FR.UTF-8", "fr"},
        {"fr_CA", "fr"},       {"fr_BE@euro", "fr"},
        {"fr.UTF-8", "fr"},    {"fr-CH", "fr"},
        {"FR_fr", "fr"},       {"french", "fr"},
        {"en_US.UTF-8", "en"}, {"de_DE", "en"},
        {"C", "en"},           {"POSIX", "en"},
        {"C.UTF-8", "en"},     {"", "en"},
        {"frr_DE", "en"},      {"f", "en"},
        {"fur_IT", "en"},      {"en_FR.UTF-8", "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale));
        EXPECT_EQ(systemLanguageFromLocale(c.locale), c.language);
    }
}

TEST(SystemLanguageTest, MessagesLocaleFollowsGettextOrder) {
    struct Case {
        const char* name;
        std::string_view language, lcAll, lcMessages, lang;
        std::string_view expected;
    };
    const Case cases[] = {
        {"nothing set", "", "", "", "", ""},
        {"LANG only", "", "", "", "fr_FR.UTF-8", "fr_FR.UTF-8"},
        {"LC_MESSAGES over LANG", "", "", "en_GB.UTF-8", "fr_FR.UTF-8", "en_GB.UTF-8"},
        {"LC_ALL over the rest", "", "fr_CA.UTF-8", "en_GB.UTF-8", "de_DE", "fr_CA.UTF-8"},
        {"empty LC_ALL is skipped", "", "", "fr_FR", "en_US", "fr_FR"},
        {"LANGUAGE first entry wins", "fr_FR:en", "", "", "en_US.UTF-8", "fr_FR"},
        {"LANGUAGE empty entries skipped", "::fr:en", "", "", "en_US.UTF-8", "fr"},
        {"LANGUAGE of only colons", ":::", "", "", "fr_FR.UTF-8", "fr_FR.UTF-8"},
        {"LANGUAGE ignored under C", "fr", "C", "", "", "C"},
        {"LANGUAGE ignored under C.UTF-8", "fr", "", "", "C.UTF-8", "C.UTF-8"},
        {"LANGUAGE ignored when no locale", "fr", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messagesLocale(c.language, c.lcAll, c.lcMessages, c.lang), c.expected);
    }
}

}  // namespace
}  // namespace lirevo
