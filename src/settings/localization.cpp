#include "settings/localization.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <unordered_map>

#include "common/text.h"

namespace lirevo {
namespace {

// One catalogue line: the English text of a key is the key itself when text is null.
struct CatalogueEntry {
    const char* key;
    const char* text = nullptr;
};

constexpr CatalogueEntry kEnglishCatalogue[] = {
#include "resources/lang/en.inc"
};

constexpr CatalogueEntry kFrenchCatalogue[] = {
#include "resources/lang/fr.inc"
};

enum class Language : int { English = 0, French = 1 };

// Hash and equality that accept std::string_view, so a lookup does not copy the key.
struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

using TextTable = std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>>;

// Both tables, indexed by Language. Written at start-up (buildTables) and by registerText; read from
// any thread, hence the reader-writer lock, uncontended once start-up is over.
struct Tables {
    std::shared_mutex mutex;
    TextTable byLanguage[2];
};

Tables& tables() {
    static Tables instance;
    return instance;
}

std::atomic<Language> g_activeLanguage{Language::English};

void registerCatalogue(std::string_view lang, const CatalogueEntry* entries, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const CatalogueEntry& entry = entries[i];
        registerText(lang, entry.key, entry.text != nullptr ? entry.text : entry.key);
    }
}

bool isCLocale(std::string_view locale) {
    return locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.");
}

// The text of key in the active language, else in the other one. Caller holds the lock.
std::optional<std::string> lookUp(const Tables& t, std::string_view key) {
    const int active = static_cast<int>(g_activeLanguage.load(std::memory_order_relaxed));
    for (int language : {active, 1 - active}) {
        const TextTable& table = t.byLanguage[language];
        if (auto it = table.find(key); it != table.end()) return it->second;
    }
    return std::nullopt;
}

std::string untranslated(std::string_view key) {
    return truncateUtf8(sanitizeUtf8(key), kMaxUntranslatedChars);
}

}  // namespace

void registerText(std::string_view lang, std::string_view key, std::string_view text) {
    Language language;
    if (lang == "en") {
        language = Language::English;
    } else if (lang == "fr") {
        language = Language::French;
    } else {
        return;
    }
    // An empty text would blank a control; without an entry the other language shows instead.
    if (key.empty() || text.empty()) return;
    std::string value = sanitizeUtf8(text);
    Tables& t = tables();
    std::unique_lock lock(t.mutex);
    t.byLanguage[static_cast<int>(language)].insert_or_assign(std::string(key), std::move(value));
}

void buildTables() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerCatalogue("en", kEnglishCatalogue, std::size(kEnglishCatalogue));
        registerCatalogue("fr", kFrenchCatalogue, std::size(kFrenchCatalogue));
    });
}

std::string Translate(std::string_view key) {
    if (key.empty()) return {};
    Tables& t = tables();
    std::shared_lock lock(t.mutex);
    if (auto text = lookUp(t, key)) return std::move(*text);
    return untranslated(key);
}

std::string translateMenuLabel(std::string_view label) {
    if (label.empty()) return {};
    Tables& t = tables();
    std::shared_lock lock(t.mutex);
    if (auto text = lookUp(t, label)) return std::move(*text);
    if (label.find('\t') == std::string_view::npos) {
        // Keys are few (hundreds) and menus are translated once per language change: a scan will do.
        std::set<std::string_view> candidates;
        for (const TextTable& table : t.byLanguage) {
            for (const auto& [key, text] : table) {
                if (key.size() > label.size() && key[label.size()] == '\t' && key.starts_with(label)) {
                    candidates.insert(key);
                }
            }
        }
        if (candidates.size() == 1) {
            std::string text = *lookUp(t, *candidates.begin());
            return text.substr(0, text.find('\t'));
        }
    }
    return untranslated(label);
}

void setLanguage(std::string_view code) {
    g_activeLanguage.store(code == "fr" ? Language::French : Language::English, std::memory_order_relaxed);
}

std::string activeLanguage() {
    return g_activeLanguage.load(std::memory_order_relaxed) == Language::French ? "fr" : "en";
}

std::string_view messagesLocale(std::string_view language, std::string_view lcAll,
                                std::string_view lcMessages, std::string_view lang) {
    std::string_view locale = !lcAll.empty() ? lcAll : !lcMessages.empty() ? lcMessages : lang;
    if (isCLocale(locale)) return locale;
    while (!language.empty()) {
        const std::size_t colon = language.find(':');
        const std::string_view entry = language.substr(0, colon);
        if (!entry.empty()) return entry;
        if (colon == std::string_view::npos) break;
        language.remove_prefix(colon + 1);
    }
    return locale;
}

std::string systemLanguageFromLocale(std::string_view locale) {
    const std::string_view languagePart = locale.substr(0, locale.find_first_of("_.@-"));
    if (equalsIgnoreAsciiCase(languagePart, "fr") || equalsIgnoreAsciiCase(languagePart, "french")) {
        return "fr";
    }
    return "en";
}

std::string systemLanguage() {
    auto env = [](const char* name) -> std::string_view {
        const char* value = std::getenv(name);
        return value != nullptr ? std::string_view(value) : std::string_view();
    };
    return systemLanguageFromLocale(
        messagesLocale(env("LANGUAGE"), env("LC_ALL"), env("LC_MESSAGES"), env("LANG")));
}

}  // namespace lirevo
